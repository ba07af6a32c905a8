// The untouched start note ("Welcome!" at the top of the notes folder) is
// written by the note store into every new notes folder. It belongs to
// this device: a merge never uploads it, so it never reaches a device
// that did not have it. Once the user writes in it, it is a note like any
// other.
#pragma once

#include <vector>

#include "sync/database/planning_entries.hpp"
#include "sync/local_scan.hpp"
#include "sync/planner/remote_tree.hpp"

namespace velmora::sync::engine {

// Whether `path` is the start note's place, letter case ignored (only a
// name at the top of the notes folder can be).
bool at_placeholder_path(const notes::paths::RelPath& path);

// Takes the start note out of the pass's snapshot while it is untouched,
// no entry records an item at its path and Drive holds nothing there (a
// Drive note at that path is handled by the placeholder replacement).
void keep_untouched_placeholder_local(const std::vector<database::PlanningEntry>& entries,
                                      local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree);

}  // namespace velmora::sync::engine
