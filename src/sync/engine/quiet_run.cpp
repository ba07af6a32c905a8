// Quiet runs. A plan reads the notes folder, sync.db (the entries, the
// Drive mirror, the move journal, the mount points), the app folder's id
// and the engine's settings, and nothing else: no clock, no Drive request.
// So when a run's last plan found nothing left to do, or every action of
// that pass went through and left nothing to look at again, a later plan
// over the same inputs finds nothing either. The engine keeps what that
// plan was made from, and the next run skips its planning passes while it
// can show that every input is as it was:
//   - the notes folder: the folder watcher of this very folder saw no change
//     since that pass began, the mount table is the one its scan was read
//     under, and the scan is younger than KEPT_SCAN_LIFETIME;
//   - Drive: this run's refresh read one change feed and it changed no row
//     of the mirror; the app folder is the same;
//   - sync.db: no other connection committed since that pass began (the
//     note manager's move journal, the worker resolving a conflict), this
//     connection changed no row between the runs, no interrupted operation
//     was settled, the move journal is empty, and the notes folder is still
//     the one the mapping belongs to;
//   - the engine's settings are the same, and that run failed no action.
// Anything else, and any doubt, plans as before.
#include "sync/database/change_counters.hpp"
#include "sync/database/move_journal.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/mount_points.hpp"

namespace velmora::sync::engine {

void SyncEngine::note_settled_pass(const std::string& root_id, const notes::ChangeFeed::Mark& began,
                                   const Result<std::int64_t>& data_version, const std::vector<Notice>& notices,
                                   const SyncReport& report) {
    // A failed action is tried again by the next run; a scan not kept has
    // nothing that tells when it was read or under which mounts.
    if (report.failed > 0 || !changes_ || !began.watched || !kept_scan_ || !data_version) return;
    settling_ = SettledPlan{.feed = changes_,
                            .began = began,
                            .mounts = kept_scan_->mounts,
                            .scanned_at = kept_scan_->at,
                            .root_id = root_id,
                            .settings = settings,
                            .data_version = *data_version,
                            .rows_changed = 0,
                            .notices = notices};
}

bool SyncEngine::settled_but_folder(const SettledPlan& settled, const std::string& root_id,
                                    const RunSoFar& so_far) {
    if (so_far.folder != FolderCheck::Same || so_far.ops_recovered || mirror_changed_) return false;
    if (root_id != settled.root_id || !(settings == settled.settings)) return false;
    if (so_far.rows_at_start != settled.rows_changed) return false;
    auto version = database::data_version(db);
    if (!version || *version != settled.data_version) return false;
    auto moves = database::has_local_moves(db);
    if (!moves || *moves) return false;
    return changes_ && changes_ == settled.feed;
}

bool SyncEngine::still_settled(const SettledPlan& settled, const std::string& root_id, const RunSoFar& so_far) {
    if (!settled_but_folder(settled, root_id, so_far)) return false;
    if (!changes_->unchanged_since(settled.began, settings.notes_dir)) return false;
    if (kept_scan_clock_() - settled.scanned_at >= KEPT_SCAN_LIFETIME) return false;
    const std::string mounts = read_mount_table(settings.notes_dir);
    return !mounts.empty() && mounts == settled.mounts;
}

void SyncEngine::keep_settled_plan() {
    settled_ = std::exchange(settling_, std::nullopt);
    if (settled_) settled_->rows_changed = database::rows_changed(db);
}

}  // namespace velmora::sync::engine
