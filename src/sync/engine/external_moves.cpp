// Two corrections between the scan and the planner: entries of files moved
// outside the program follow their content, and the untouched start note
// gives way to a start note that Drive already holds.
#include <unordered_set>

#include "notes/storage.hpp"
#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"
#include "utils/log.hpp"

namespace velmora::sync::engine {

SyncStatus SyncEngine::detect_external_moves(const local_scan::LocalSnapshot& snapshot) {
    auto entries = database::all_entries(db);
    if (!entries) return SyncError::from(entries.error());

    std::unordered_set<std::string> tracked;
    for (const auto& e : *entries) tracked.insert(e.local_path.key());
    auto gone = [&](const database::Entry& e) { return snapshot.get(e.local_path) == nullptr; };

    for (const auto& missing : *entries) {
        if (missing.kind != database::EntryKind::File || !gone(missing) || !missing.base_sha256) continue;
        const std::string& sha = *missing.base_sha256;
        const local_scan::LocalItem* candidate = nullptr;
        std::size_t candidates = 0;
        for (const auto& [key, item] : snapshot.items) {
            if (item.is_folder || item.sha256 != sha || tracked.count(key) > 0) continue;
            candidate = &item;
            ++candidates;
        }
        if (candidates != 1) continue;
        std::size_t same_content_missing = 0;
        for (const auto& e : *entries)
            if (e.base_sha256 == missing.base_sha256 && gone(e)) ++same_content_missing;
        if (same_content_missing != 1) continue;

        auto moved = database::rebase_local_paths(db, missing.local_path, candidate->path);
        if (!moved) return SyncError::from(moved.error());
        velmora::log::get("velmora::sync::engine")
            ->info("detected external move {} -> {}", missing.local_path.str(), candidate->path.str());
    }
    return follow_case_renames(snapshot);
}

// A rename outside the program that changed only letter case leaves the
// entry that the scan finds (lookups ignore case) under its old spelling;
// the entry takes the spelling on disk, so that the move is carried to
// Drive under the new name. Rewrites go by key, so a folder's rewrite
// carries its descendants along and a second one for them changes nothing.
SyncStatus SyncEngine::follow_case_renames(const local_scan::LocalSnapshot& snapshot) {
    auto entries = database::all_entries(db);
    if (!entries) return SyncError::from(entries.error());
    // Where two names on disk differ only in case, which one is meant is
    // unknown: such entries stay as they are.
    std::unordered_set<std::string> clashes;
    for (const auto& c : snapshot.case_clashes) clashes.insert(c.key());
    for (const auto& e : *entries) {
        if (e.unparsed_path || clashes.count(e.local_path.key()) > 0) continue;
        const local_scan::LocalItem* item = snapshot.get(e.local_path);
        if (item == nullptr || item->path.str() == e.local_path.str()) continue;
        auto moved = database::rebase_local_paths(db, e.local_path, item->path);
        if (!moved) return SyncError::from(moved.error());
        velmora::log::get("velmora::sync::engine")
            ->info("detected external rename {} -> {}", e.local_path.str(), item->path.str());
    }
    return {};
}

SyncStatus SyncEngine::replace_placeholder_todo(const std::vector<database::Entry>& entries,
                                                local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree) {
    const RelPath path = *RelPath::parse(PLACEHOLDER_PATH);
    const std::string key = path.key();
    for (const auto& e : entries)
        if (e.local_path.key() == key) return {};
    static const utils::Hashes placeholder = utils::hash_bytes(PLACEHOLDER_TEXT);
    const auto* local = snapshot.get(path);
    if (local == nullptr || local->is_folder || local->sha256 != placeholder.sha256) return {};
    bool drive_has_own = false;
    for (const auto& [id, node] : tree.nodes) {
        if (node.item.is_folder || node.path.key() != key) continue;
        if (!node.item.md5 || *node.item.md5 != placeholder.md5) drive_has_own = true;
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
