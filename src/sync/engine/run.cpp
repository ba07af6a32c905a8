// One sync run, in stages:
//   check folder -> app folder -> recover -> refresh
//   -> up to MAX_PLAN_ROUNDS x [journal, scan, moves, plan, guard, act]
//   -> stamp
// docs/SYNC.md tells what each stage does and which sync.db tables it
// writes. This file holds the run itself, its passes, its bookkeeping and
// the recovery of interrupted creates and pushes.
#include <algorithm>
#include <system_error>

#include "sync/conflict/gone_copies.hpp"
#include "sync/database/change_counters.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/database/time_stamp.hpp"
#include "sync/database/tombstones.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/notes_folder.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages/messages.hpp"
#include "sync/engine/run_messages.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;
namespace files = google_drive::files;

SyncResult<SyncReport> SyncEngine::sync(bool allow_large_deletion) {
    return run_sync(allow_large_deletion, std::nullopt);
}

SyncResult<SyncReport> SyncEngine::sync(const std::optional<SyncError::LargeDeletion>& allowed) {
    return run_sync(false, allowed);
}

SyncResult<SyncReport> SyncEngine::run_sync(bool allow_any_deletion,
                                           const std::optional<SyncError::LargeDeletion>& allowed) {
    // A run that fails keeps nothing for the next one to compare with.
    const std::optional<SettledPlan> settled = std::exchange(settled_, std::nullopt);
    settling_.reset();
    RunSoFar so_far{.rows_at_start = database::rows_changed(db)};

    if (auto guarded = require_notes_folder(); !guarded) return std::move(guarded).error();
    auto checked = check_notes_folder();
    if (!checked) return std::move(checked).error();
    so_far.folder = *checked;
    if (auto adopted = adopt_notes_folder(); !adopted) return std::move(adopted).error();
    const NotesFolderId folder = identify_notes_folder(settings.notes_dir);

    failed_keys.clear();
    run_trash_stamp_.clear();
    SyncReport report;

    auto root = ensure_root();
    if (!root) return std::move(root).error();
    const std::int64_t rows_before_recovery = database::rows_changed(db);
    if (auto recovered = recover_pending_ops(); !recovered) return std::move(recovered).error();
    so_far.ops_recovered = database::rows_changed(db) != rows_before_recovery;
    auto refreshed = refresh_remote(std::move(*root));
    if (!refreshed) return std::move(refreshed).error();
    const std::string root_id = std::move(*refreshed);

    if (settled && still_settled(*settled, root_id, so_far)) {
        // The one pass of this run would be the settled one again.
        report.rounds = 1;
        report.notices = settled->notices;
        settling_ = settled;
    } else {
        // A settled last run whose notes have no notice: the first pass may
        // plan over the places the watcher saw change alone.
        if (settled && settled->notices.empty() && settled_but_folder(*settled, root_id, so_far))
            narrow_since_ = NarrowBase{settled->began, settled->mounts};
        const DeletionPermission permission{allow_any_deletion, allowed};
        for (std::uint64_t pass = 1; pass <= MAX_PLAN_ROUNDS; ++pass) {
            report.rounds = pass;
            auto done = run_pass(root_id, permission, report);
            narrow_since_.reset();
            if (!done) return std::move(done).error();
            if (*done == PassOutcome::NothingLeft) break;
        }
    }

    if (auto stamped = stamp_run(folder, report); !stamped) return std::move(stamped).error();
    keep_settled_plan();
    return report;
}

// Never touch anything while the notes folder is missing: an empty or
// unmounted folder would otherwise look like every note was deleted.
SyncStatus SyncEngine::require_notes_folder() const {
    std::error_code ec;
    auto st = fs::status(settings.notes_dir, ec);
    if (!ec && fs::is_directory(st)) return {};
    std::string shown = utils::to_utf8_lossy(settings.notes_dir.native());
    return SyncError::local(settings.language == config::Language::Zh
                                ? "找不到筆記資料夾 " + shown + "，為保護資料已暫停同步"
                                : "notes folder " + shown + " is missing; sync paused to protect your data");
}

bool SyncEngine::DeletionPermission::covers(const SyncError::LargeDeletion& counts) const {
    return any || (confirmed && *confirmed == counts);
}

SyncResult<SyncEngine::PassOutcome> SyncEngine::run_pass(const std::string& root_id,
                                                         const DeletionPermission& permission, SyncReport& report) {
    const auto began = changes_ ? changes_->mark(settings.notes_dir) : notes::ChangeFeed::Mark{};
    const auto data_version = database::data_version(db);
    ++plans_;
    auto planned = make_plan(root_id, true);
    if (!planned) return std::move(planned).error();
    auto& plan = planned->first;
    // The actions carry what they act on; the scan is not read again.
    planned->second = {};
    drop_failed_actions(plan.actions, failed_keys);
    for (const auto& notice : plan.notices) add_notice(report.notices, notice);
    if (plan.actions.empty()) {
        note_settled_pass(root_id, began, data_version, plan.notices, report);
        return PassOutcome::NothingLeft;
    }

    const std::uint64_t deletions = plan.local_deletions + plan.remote_deletions;
    const SyncError::LargeDeletion counts{deletions, plan.file_entries};
    const bool large = deletions >= LARGE_DELETION_MIN && 2 * deletions > plan.file_entries;
    // However few they are, all synced notes leaving Drive at once is
    // asked about too: it is what a wrong or emptied folder looks like.
    const bool every_note = plan.remote_deletions > 0 && plan.remote_deletions >= plan.file_entries;
    if (!permission.covers(counts) && (large || every_note))
        return SyncError::large_deletion(deletions, plan.file_entries);

    auto acted = act_on_plan(root_id, plan.actions, report);
    if (!acted) return std::move(acted).error();
    // Nothing touched the folder since the scan began: another plan would
    // find nothing left.
    if (*acted == AfterActions::Settled && changes_ && changes_->unchanged_since(began, settings.notes_dir)) {
        note_settled_pass(root_id, began, data_version, plan.notices, report);
        return PassOutcome::NothingLeft;
    }
    return PassOutcome::ActionsApplied;
}

SyncStatus SyncEngine::stamp_run(const NotesFolderId& folder, const SyncReport& report) {
    if (auto stamped = database::set_meta(db, database::kMetaLastSyncAt, database::now_stamp()); !stamped)
        return SyncError::from(stamped.error());
    // The folder as it was when the run began: one swapped during the run
    // is told apart by the next run.
    if (auto kept = remember_notes_folder(db, folder); !kept) return SyncError::from(kept.error());
    // The first run over a folder ends by marking it as the synced one.
    if (auto marked = mark_notes_folder_once(); !marked) return marked;
    (void)database::prune_tombstones(db, TOMBSTONE_DAYS);
    close_gone_conflicts();
    if (auto told = tell_notices(report.notices); !told) return told;
    if (report.uploaded || report.downloaded || report.moved || report.deleted_local || report.deleted_remote ||
        report.conflicts)
        log(database::LogLevel::Info, messages::Msg::summary(settings.language, report));
    return {};
}

void SyncEngine::close_gone_conflicts() {
    // Not worth failing a finished run over: a row left open is closed by
    // the next run or the next look at the conflicts window.
    std::lock_guard lock(*io_lock);
    (void)conflict::resolve_gone_copies(db, settings.notes_dir);
}

// The item a pending row names, when Drive still holds it outside the
// trash; none when it is gone.
SyncResult<std::optional<files::DriveFile>> SyncEngine::live_item(const std::string& remote_id) {
    auto got = files::get_file(drive, remote_id);
    if (!got) {
        if (got.error().kind() != DriveError::Kind::NotFound) return SyncError(std::move(got).error());
        return std::optional<files::DriveFile>();
    }
    if (got->trashed) return std::optional<files::DriveFile>();
    return std::optional<files::DriveFile>(std::move(*got));
}

SyncStatus SyncEngine::recover_pending_ops() {
    auto rows = database::pending_ops(db);
    if (!rows) return SyncError::from(rows.error());
    using database::OpKind;
    for (const auto& op : *rows) {
        SyncStatus done;
        if (op.remote_id && (op.kind == OpKind::CreateFile || op.kind == OpKind::CreateFolder))
            done = recover_create(op);
        else if (op.remote_id && op.uid && op.content_md5 && op.kind == OpKind::Update)
            done = recover_update(op);
        else if (auto st = database::delete_pending_op(db, op.op_id); !st)
            done = SyncError::from(st.error());
        if (!done) return done;
    }
    return {};
}

// A content push whose answer never came: when Drive holds exactly the
// bytes that were sent, they become the base, so a later edit here is
// pushed rather than kept beside a copy of this device's own older text.
// Any other content (the old base, another device's) is left to the
// planner.
SyncStatus SyncEngine::recover_update(const database::PendingOp& op) {
    auto found = live_item(*op.remote_id);
    if (!found) return std::move(found).error();
    auto entry = database::entry_by_uid(db, *op.uid);
    if (!entry) return SyncError::from(entry.error());
    const bool landed = *found && (*found)->md5_checksum == op.content_md5 && *entry &&
                        (*entry)->remote_id == *op.remote_id;
    if (!landed) {
        if (auto st = database::delete_pending_op(db, op.op_id); !st) return SyncError::from(st.error());
        return {};
    }
    const files::DriveFile& file = **found;
    database::Entry rebased = **entry;
    auto bytes = read_local(rebased.local_path);
    auto local = bytes ? std::optional<utils::Hashes>(utils::hash_bytes(*bytes)) : std::nullopt;
    if (local && local->md5 == op.content_md5) {
        set_base_content(rebased, file, *local);
    } else {
        auto item = file.to_item();
        rebased.base_sha256.emplace(1, '?');  // edited here since: pushed again
        rebased.base_md5 = item.md5;
        rebased.remote_version = item.version;
        rebased.remote_modified = item.modified;
        rebased.last_synced_at = database::now_stamp();
    }
    return write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, file.to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, rebased); !st) return st;
        return database::delete_pending_op(db, op.op_id);
    });
}

// A create whose outcome was never recorded: the item Drive holds under
// the pre-generated id is adopted when it carries the row's uid.
SyncStatus SyncEngine::recover_create(const database::PendingOp& op) {
    const bool is_file = op.kind == database::OpKind::CreateFile;
    auto found = live_item(*op.remote_id);
    if (!found) return std::move(found).error();
    const bool ours = *found && (!op.uid || (*found)->prop("velmUid") == std::optional<std::string_view>(*op.uid));
    if (!ours) {
        if (auto st = database::delete_pending_op(db, op.op_id); !st) return SyncError::from(st.error());
        return {};
    }
    const files::DriveFile& file = **found;
    auto path = RelPath::from_stored(op.path);
    std::optional<std::string> bytes;
    bool is_dir = false;
    if (path) {
        bytes = read_local(*path);
        std::error_code ec;
        is_dir = fs::is_directory(path->to_fs(settings.notes_dir), ec);
    }

    auto written = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, file.to_item()); !st) return st;
        bool adopt = path.has_value() && (is_file ? bytes.has_value() : (is_dir || bytes.has_value()));
        if (adopt) {
            auto known = database::entry_by_remote(db, *op.remote_id);
            if (!known) return std::move(known).error();
            adopt = !known->has_value();
        }
        if (adopt) {
            auto entry = entry_from_file(op.uid.value_or(new_uid()),
                                         is_file ? database::EntryKind::File : database::EntryKind::Folder, *path,
                                         file, std::nullopt);
            if (is_file) {
                auto local = utils::hash_bytes(*bytes);
                if (file.md5_checksum == local.md5) {
                    entry.base_sha256 = local.sha256;
                } else if (op.content_md5 && file.md5_checksum == op.content_md5) {
                    // Drive holds the bytes that were sent; the note was
                    // edited here since, so only this side changed.
                    entry.base_sha256.emplace(1, '?');
                } else {
                    // Drive holds bytes nobody here sent: another device
                    // edited the file. "?" matches no content and the
                    // local MD5 as base makes the Drive side count as
                    // changed too, so the next pass keeps the Drive bytes
                    // as a conflict copy before it pushes the local ones.
                    entry.base_sha256.emplace(1, '?');
                    entry.base_md5 = local.md5;
                }
            }
            if (auto st = database::upsert_entry(db, entry); !st) return st;
        }
        return database::delete_pending_op(db, op.op_id);
    });
    if (!written) return written;
    log(database::LogLevel::Info, settings.language == config::Language::Zh ? "已恢復上次中斷的上傳：" + op.path
                                                           : "recovered interrupted upload of " + op.path);
    return {};
}

}  // namespace velmora::sync::engine
