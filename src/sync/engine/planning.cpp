// One planning pass (move journal replay, scan with the hash cache,
// external moves, planner) and the count of local changes waiting for
// Drive. Nothing here calls Drive.
#include <algorithm>
#include <utility>

#include "sync/database/local_cache.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/move_journal.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/case_twins.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/placeholder_note.hpp"
#include "sync/planner/planner.hpp"

namespace velmora::sync::engine {

using planner::ActionKind;

SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> SyncEngine::make_plan(const std::string& root_id,
                                                                                      bool replace_placeholder) {
    if (auto moved = database::apply_local_moves(db); !moved) return SyncError::from(moved.error());
    notes::ChangeFeed::Mark began;
    std::string mounts;
    // Only the first plan of a run may be narrowed, and only over a scan
    // that stood since the settled pass: a whole scan may follow a change
    // of mounts that no watcher saw.
    const auto narrow_since = std::exchange(narrow_since_, std::nullopt);
    auto kept = refresh_kept_scan(began, mounts);
    if (!kept) return std::move(kept).error();
    // The kept scan's digests are in the cache.
    if (*kept) return plan_from_kept(root_id, replace_placeholder, narrow_since);

    auto cache = database::load_local_cache(db);
    if (!cache) return SyncError::from(cache.error());
    auto scanned = local_scan::scan(settings.notes_dir, *cache, settings.max_file_bytes);
    if (!scanned) return SyncError::from(scanned.error());
    if (!scanned->case_clashes.empty()) {
        // Notes under another spelling of a synced folder join it first.
        auto tracked = database::all_entries(db);
        if (!tracked) return SyncError::from(tracked.error());
        if (join_case_twin_folders(settings.notes_dir, *tracked, *scanned, *io_lock)) {
            scanned = local_scan::scan(settings.notes_dir, *cache, settings.max_file_bytes);
            if (!scanned) return SyncError::from(scanned.error());
        }
        prefer_synced_spellings(settings.notes_dir, *tracked, *scanned);
    }
    auto snapshot = std::move(*scanned);
    const bool keepable = began.watched && !mounts.empty() && snapshot.case_clashes.empty();
    // A scan to be kept holds every item as found; disks away are held
    // back in each pass's own snapshot.
    if (!keepable)
        if (auto held = hold_unmounted_disks(snapshot); !held) return std::move(held).error();

    {
        auto tx = database::Transaction::begin(db, database::TxMode::Deferred);
        if (!tx) return SyncError::from_sqlite(tx.error());
        if (auto st = database::update_local_cache(*tx, *cache, local_scan::cache_rows(snapshot)); !st)
            return SyncError::from(st.error());
        if (auto st = tx->commit(); !st) return SyncError::from_sqlite(st.error());
    }
    // The hash cache is stored; neither copy of it is read again in this
    // pass, and the tables below need the room.
    *cache = {};
    snapshot.cache_rows_unstored = false;
    if (keep_scan(snapshot, began, std::move(mounts))) return plan_from_kept(root_id, replace_placeholder);
    return plan_from(root_id, replace_placeholder, std::move(snapshot));
}

SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> SyncEngine::plan_from(
    const std::string& root_id, bool replace_placeholder, local_scan::LocalSnapshot snapshot) {
    // The Drive tree first: building it needs room for the rows and their
    // index besides the tree, room that is free again before the entries
    // come in.
    auto tree = remote_tree(root_id);
    if (!tree) return std::move(tree).error();

    // The entries are read once per pass, without the columns a plan never
    // reads: the external moves rewrite their paths in the database and in
    // this list alike.
    auto entries = database::entries_for_planning(db);
    if (!entries) return SyncError::from(entries.error());
    auto plan = plan_over(replace_placeholder, snapshot, *tree, *entries);
    if (!plan) return std::move(plan).error();
    return std::make_pair(std::move(*plan), std::move(snapshot));
}

SyncResult<planner::Plan> SyncEngine::plan_over(bool replace_placeholder, local_scan::LocalSnapshot& snapshot,
                                                const planner::RemoteTree& tree,
                                                std::vector<database::PlanningEntry>& entries) {
    planner::ScannedEntries found;  // each entry's local item, looked up once
    if (auto st = detect_external_moves(snapshot, entries, found); !st) return std::move(st).error();

    const std::size_t scanned = snapshot.items.size();
    if (replace_placeholder)
        if (auto st = replace_placeholder_todo(entries, snapshot, tree); !st) return std::move(st).error();
    keep_untouched_placeholder_local(entries, snapshot, tree);
    // The start note taken out of the snapshot is at no entry's path; look
    // again all the same rather than rely on it.
    if (snapshot.items.size() != scanned) found = planner::scanned_at(entries, snapshot);

    return planner::plan(entries, snapshot, tree, found);
}

SyncResult<planner::RemoteTree> SyncEngine::remote_tree(const std::string& root_id) {
    auto count = database::count_remote_items(db);
    if (!count) return SyncError::from(count.error());
    // Row by row: the builder keeps of each only what the tree reads.
    planner::RemoteTreeBuilder builder(root_id, *count);
    auto read = database::for_each_remote_item_for_planning(
        db, [&](database::RemoteItem&& row) { builder.add(std::move(row)); });
    if (!read) return SyncError::from(read.error());
    return builder.finish();
}

SyncResult<std::uint64_t> SyncEngine::pending_count() {
    auto root = database::get_meta(db, database::kMetaRootFolderId);
    if (!root) return SyncError::from(root.error());
    if (!root->has_value()) {
        auto snapshot = local_scan::scan(settings.notes_dir, {}, settings.max_file_bytes);
        if (!snapshot) return SyncError::from(snapshot.error());
        return static_cast<std::uint64_t>(std::count_if(snapshot->items.begin(), snapshot->items.end(),
                                                        [](const auto& kv) { return !kv.second.too_large; }));
    }
    auto planned = make_plan(**root, false);
    if (!planned) return std::move(planned).error();
    std::uint64_t n = 0;
    for (const auto& action : planned->first.actions) {
        switch (action.kind) {
            case ActionKind::CreateRemoteFolder:
            case ActionKind::MoveRemote:
            case ActionKind::Upload:
            case ActionKind::PushContent:
            case ActionKind::TrashRemote: ++n; break;
            default: break;
        }
    }
    return n;
}

void drop_failed_actions(std::vector<planner::Action>& actions, const std::unordered_set<std::string>& failed) {
    if (failed.empty()) return;
    std::erase_if(actions, [&](const planner::Action& a) { return failed.count(a.key()) > 0; });
}

}  // namespace velmora::sync::engine
