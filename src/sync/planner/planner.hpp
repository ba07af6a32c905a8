// The decision procedure of the two-way sync: from the last-synced base,
// the scanned notes folder and the Drive mirror, the ordered actions that
// bring both sides together without losing either side's changes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sync/database/planning_entries.hpp"
#include "sync/local_scan.hpp"
#include "sync/planner/action.hpp"
#include "sync/planner/remote_tree.hpp"

namespace velmora::sync::planner {

// The snapshot's own element (its key and item) at each entry's path, or
// null where the scan holds nothing there. One lookup per entry serves
// every step of a pass that compares the entries with the scan.
using ScannedItem = decltype(local_scan::LocalSnapshot::items)::value_type;
using ScannedEntries = std::vector<const ScannedItem*>;
ScannedEntries scanned_at(const std::vector<database::PlanningEntry>& entries,
                          const local_scan::LocalSnapshot& local);

// Plans one pass. `entries` in the order the database lists them. Entries
// whose stored path could not be parsed are left alone: nothing is planned
// for them, their Drive item is not downloaded as new, and no Drive folder
// holding it is trashed. Pure: reads nothing else, writes nothing, cannot
// fail.
Plan plan(const std::vector<database::PlanningEntry>& entries, const local_scan::LocalSnapshot& local,
          const RemoteTree& remote);
// The same for whole entries (packed for planning first).
Plan plan(const std::vector<database::Entry>& entries, const local_scan::LocalSnapshot& local,
          const RemoteTree& remote);
// The same, given `scanned_at` of these entries in this snapshot.
Plan plan(const std::vector<database::PlanningEntry>& entries, const local_scan::LocalSnapshot& local,
          const RemoteTree& remote, const ScannedEntries& scanned);

}  // namespace velmora::sync::planner
