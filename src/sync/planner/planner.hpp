// The decision procedure of the two-way sync: from the last-synced base,
// the scanned notes folder and the Drive mirror, the ordered actions that
// bring both sides together without losing either side's changes.
#pragma once

#include <string>
#include <vector>

#include "sync/local_scan.hpp"
#include "sync/planner/action.hpp"
#include "sync/planner/remote_tree.hpp"

namespace velmora::sync::planner {

// Plans one pass. `entries` in the order the database lists them. Entries
// whose stored path could not be parsed are left alone: nothing is planned
// for them, their Drive item is not downloaded as new, and no Drive folder
// holding it is trashed. Pure: reads nothing else, writes nothing, cannot
// fail.
Plan plan(const std::vector<database::Entry>& entries, const local_scan::LocalSnapshot& local,
          const RemoteTree& remote);

}  // namespace velmora::sync::planner
