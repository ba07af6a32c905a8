// Moves made outside the program (in a file manager, by another tool),
// found by comparing the entries of sync.db with a scan of the notes
// folder. Pure functions: the engine reads the entries once, asks these,
// and writes the rewritten paths back in one transaction.
#pragma once

#include <cstddef>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/planning_entries.hpp"
#include "sync/local_scan.hpp"
#include "sync/planner/planner.hpp"

namespace velmora::sync::engine {

// The entry at `from` and every entry below it now live at `to`.
struct PathRewrite {
    notes::paths::RelPath from;
    notes::paths::RelPath to;
    bool is_folder = false;

    bool operator==(const PathRewrite&) const = default;
};

// The moves that the scan shows without doubt, folders first (shallowest
// first), then single notes:
// - a note whose path is gone and whose last-synced content is now in
//   exactly one untracked file, while no other missing entry had that
//   content;
// - a folder whose path is gone and whose content turns up below one
//   untracked folder under the same relative paths: at least one note
//   found there by its content (or, without one, a folder inside it that
//   was followed on its own, perhaps to a new name), every other item
//   found by its content anywhere, by its place in the new folder (so a
//   note edited on the way still counts), or gone altogether (deleted on
//   the way: nothing at its place). Such a folder moves as one; the notes
//   and folders it carries are not listed on their own, while a folder
//   inside it renamed too is listed with its own rewrite.
// Each missing entry and each untracked item takes part in one move at
// most; two candidates for one place mean no move.
std::vector<PathRewrite> find_external_moves(const std::vector<database::Entry>& entries,
                                             const local_scan::LocalSnapshot& snapshot);
// The same, given `planner::scanned_at` of the entries (nothing is found, and
// nothing more looked up, while every entry is where the scan shows it).
std::vector<PathRewrite> find_external_moves(const std::vector<database::PlanningEntry>& entries,
                                             const local_scan::LocalSnapshot& snapshot,
                                             const planner::ScannedEntries& found);

// Entries that the scan finds under another spelling of letter case,
// except where two names on disk differ only in case.
std::vector<PathRewrite> find_case_renames(const std::vector<database::Entry>& entries,
                                           const local_scan::LocalSnapshot& snapshot);
std::vector<PathRewrite> find_case_renames(const std::vector<database::PlanningEntry>& entries,
                                           const local_scan::LocalSnapshot& snapshot,
                                           const planner::ScannedEntries& found);

// Rewrites the paths of `entries` in place: each entry takes the rewrite
// of its nearest ancestor or of itself (by key), so a note's own move wins
// over its folder's. Entries whose stored path did not parse never move.
// Returns the positions of the entries whose path text changed.
std::vector<std::size_t> apply_rewrites(std::vector<database::Entry>& entries,
                                        const std::vector<PathRewrite>& rewrites);
std::vector<std::size_t> apply_rewrites(std::vector<database::PlanningEntry>& entries,
                                        const std::vector<PathRewrite>& rewrites);

// The open conflicts rows whose note or copy moved with `rewrites`, by the
// same rule: each path takes the rewrite of its nearest ancestor or of
// itself. Only the rows that changed are returned.
std::vector<database::ConflictRecord> rewrite_conflict_rows(const std::vector<database::ConflictRecord>& rows,
                                                            const std::vector<PathRewrite>& rewrites);

}  // namespace velmora::sync::engine
