// Two corrections between the scan and the planner: entries of notes and
// folders moved outside the program follow them (the finding is in
// external_move_finder.cpp), and the untouched start note gives way to a
// start note that Drive already holds.
#include <algorithm>

#include "notes/storage.hpp"
#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/external_moves.hpp"
#include "sync/engine/placeholder_note.hpp"
#include "sync/engine/write_transaction.hpp"
#include "utils/log.hpp"

namespace velmora::sync::engine {

SyncStatus SyncEngine::detect_external_moves(const local_scan::LocalSnapshot& snapshot) {
    auto entries = database::entries_for_planning(db);
    if (!entries) return SyncError::from(entries.error());
    planner::ScannedEntries found;
    return detect_external_moves(snapshot, *entries, found);
}

SyncStatus SyncEngine::detect_external_moves(const local_scan::LocalSnapshot& snapshot,
                                             std::vector<database::PlanningEntry>& entries,
                                             planner::ScannedEntries& found) {
    auto logger = velmora::log::get("velmora::sync::engine");

    std::vector<bool> changed(entries.size(), false);
    // The open conflicts rows move with the notes and folders they name.
    std::vector<PathRewrite> all_rewrites;
    auto follow = [&](const std::vector<PathRewrite>& rewrites, const char* what) {
        for (const std::size_t i : apply_rewrites(entries, rewrites)) changed[i] = true;
        for (const auto& r : rewrites) logger->info("detected external {} {} -> {}", what, r.from.str(), r.to.str());
        all_rewrites.insert(all_rewrites.end(), rewrites.begin(), rewrites.end());
    };
    // Each entry's path is looked up in the scan once, and again only
    // after a move rewrote paths.
    found = planner::scanned_at(entries, snapshot);
    follow(find_external_moves(entries, snapshot, found), "move");
    if (!all_rewrites.empty()) found = planner::scanned_at(entries, snapshot);
    const std::size_t before_renames = all_rewrites.size();
    // A rename that changed only letter case leaves the entry that the scan
    // finds (lookups ignore case) under its old spelling; the entry takes
    // the spelling on disk, so that the move is carried to Drive under the
    // new name.
    follow(find_case_renames(entries, snapshot, found), "rename");
    if (all_rewrites.size() > before_renames) found = planner::scanned_at(entries, snapshot);

    if (std::find(changed.begin(), changed.end(), true) == changed.end()) return {};
    return write_in_transaction(db, [&]() -> Status {
        // Only the paths moved; the rest of each row stays as stored.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (changed[i])
                if (auto st = database::set_entry_path(db, entries[i]); !st) return st;
        auto rows = database::open_conflicts(db);
        if (!rows) return std::move(rows).error();
        for (const auto& row : rewrite_conflict_rows(*rows, all_rewrites))
            if (auto st = database::set_conflict_paths(db, row); !st) return st;
        return {};
    });
}

SyncStatus SyncEngine::replace_placeholder_todo(const std::vector<database::PlanningEntry>& entries,
                                                local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree) {
    const RelPath path = *RelPath::parse(PLACEHOLDER_PATH);
    const std::string key = path.key();
    static const utils::Hashes placeholder = utils::hash_bytes(PLACEHOLDER_TEXT);
    const auto* local = snapshot.get(path);
    if (local == nullptr || local->is_folder || local->sha256 != placeholder.sha256) return {};
    for (const auto& e : entries)
        if (at_placeholder_path(e.local_path)) return {};
    bool drive_has_own = false;
    for (const planner::RemoteNode& node : tree.nodes) {
        if (node.item.is_folder || !at_placeholder_path(node.path)) continue;
        if (!node.item.md5() || *node.item.md5() != placeholder.md5) drive_has_own = true;
    }
    if (!drive_has_own) return {};

    {
        std::lock_guard lock(*io_lock);
        auto bytes = read_local(path);
        if (!bytes || *bytes != PLACEHOLDER_TEXT) return {};
        auto trashed = notes::storage::move_to_app_trash(settings.trash_dir, path, path.to_fs(settings.notes_dir));
        if (!trashed) return SyncError::from(trashed.error());
    }
    snapshot.items.erase(key);
    velmora::log::get("velmora::sync::engine")
        ->info("replacing the untouched placeholder Todo with the Todo from Google Drive");
    return {};
}

}  // namespace velmora::sync::engine
