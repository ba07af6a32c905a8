// Renames and moves made on one side, repeated on the other.
//
// MoveLocal follows a Drive move on disk. It never replaces anything: every
// rename refuses an existing target, a taken name gives way to a free one,
// and a change of letter case goes through the store's parking folder,
// which the next start completes after a crash.
//
// MoveRemote moves and names the Drive item as the entry's local path says,
// journaled as a pending "move" operation.
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "notes/storage.hpp"
#include "platform/fs.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages/messages.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return utils::to_utf8_lossy(p.native()); }

SyncError rename_error(const fs::path& from, const fs::path& to, int err) {
    return SyncError::local(fmt::format("cannot rename {} to {}: {}", shown(from), shown(to), std::strerror(err)));
}

// True when something other than the item at `self` is at `path` (on a file
// system that ignores letter case the item itself answers to both names).
bool other_item_at(const fs::path& path, const fs::path& self) {
    if (!platform::something_at(path)) return false;
    std::error_code ec;
    const bool same = fs::equivalent(path, self, ec);
    return ec || !same;
}

}  // namespace

SyncResult<ActionOutcome> SyncEngine::move_local(const std::string& root_id, const database::Entry& entry,
                                        const planner::Action& action, SyncReport& report) {
    auto row = database::remote_item(db, entry.remote_id);
    if (!row) return SyncError::from(row.error());
    if (!row->has_value()) return ActionOutcome::Skipped;
    const database::RemoteItem item = std::move(**row);

    auto dir = local_dir_of_remote(root_id, item.parent_id);
    if (!dir) return std::move(dir).error();
    if (dir->kind == LocalDir::Kind::Unmapped) return ActionOutcome::Skipped;
    const RelPath new_path = RelPath::child_of(dir->path, action.path.file_name());
    if (new_path == entry.local_path) return ActionOutcome::Skipped;

    RelPath target = new_path;
    {
        std::unique_lock lock(*io_lock);
        // The item itself may be a link (it moves as one); no folder above
        // either place may be.
        for (const auto& folder : {entry.local_path.parent(), new_path.parent()})
            if (folder)
                if (auto st = refuse_links(*folder); !st) return std::move(st).error();
        const fs::path old_loc = entry.local_path.to_fs(settings.notes_dir);
        std::error_code ec;
        if (!fs::exists(fs::status(old_loc, ec)) || ec) return ActionOutcome::Skipped;

        bool case_only = entry.local_path.key() == new_path.key();
        // On a file system that tells letter case apart another item may
        // hold the new spelling: then the move takes a free name instead.
        if (case_only && other_item_at(new_path.to_fs(settings.notes_dir), old_loc)) case_only = false;
        if (!case_only) target = free_path(new_path.parent(), new_path.file_name());

        const fs::path target_loc = target.to_fs(settings.notes_dir);
        fs::create_directories(target_loc.parent_path(), ec);
        if (ec)
            return SyncError::local(
                fmt::format("cannot create folder {}: {}", shown(target_loc.parent_path()), ec.message()));

        if (!case_only) {
            if (int err = platform::rename_noreplace(old_loc, target_loc)) return rename_error(old_loc, target_loc, err);
        } else if (int err = notes::storage::rename_case_only(old_loc, target_loc)) {
            return rename_error(old_loc, target_loc, err);
        }
    }
    reach(BookkeepingStep::LocalChanged);

    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto moved = database::rebase_local_paths(db, entry.local_path, target); !moved)
            return std::move(moved).error();
        if (auto rows = database::rebase_conflict_paths(db, entry.local_path, target); !rows)
            return std::move(rows).error();
        auto again = database::entry_by_uid(db, entry.uid);
        if (!again) return std::move(again).error();
        if (!again->has_value()) return Error("entry " + entry.uid + " vanished during the move");
        database::Entry moved = std::move(**again);
        moved.base_parent_id = item.parent_id.value_or("");
        moved.base_name = item.name;
        return database::upsert_entry(db, moved);
    });
    if (!recorded) return std::move(recorded).error();

    report.moved += 1;
    report.changed.push_back(target.str());
    return ActionOutcome::Done;
}

SyncResult<ActionOutcome> SyncEngine::move_remote(const std::string& root_id, const database::Entry& entry,
                                         const planner::Action& action, SyncReport& report) {
    auto row = database::remote_item(db, entry.remote_id);
    if (!row) return SyncError::from(row.error());
    if (!row->has_value()) return ActionOutcome::Skipped;
    const database::RemoteItem item = std::move(**row);

    auto parent = parent_remote_id(root_id, entry.local_path);
    if (!parent) return std::move(parent).error();
    if (!parent->has_value()) return ActionOutcome::Skipped;
    const std::string new_parent = **parent;
    const std::string name(entry.local_path.file_name());

    std::optional<std::string> add_parent, remove_parent;
    if (!item.parent_id) {
        add_parent = new_parent;
    } else if (*item.parent_id != new_parent) {
        add_parent = new_parent;
        remove_parent = item.parent_id;
    }

    auto op_id = begin_op(database::OpKind::Move, entry.local_path, entry.remote_id, entry.uid);
    if (!op_id) return std::move(op_id).error();

    auto answer = google_drive::files::move_file(drive, entry.remote_id, name, add_parent, remove_parent);
    if (!answer) {
        if (answer.error().kind() != DriveError::Kind::NotFound) return SyncError(answer.error());
        if (auto st = database::delete_pending_op(db, *op_id); !st) return SyncError::from(st.error());
        if (auto st = database::delete_remote_item(db, entry.remote_id); !st) return SyncError::from(st.error());
        return ActionOutcome::Skipped;
    }

    database::Entry moved = entry;
    moved.base_parent_id = new_parent;
    moved.base_name = answer->name;
    const bool rename_rename = action.conflict == planner::ConflictKind::RenameRename;

    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, answer->to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, moved); !st) return st;
        if (auto st = database::delete_pending_op(db, *op_id); !st) return st;
        if (!rename_rename) return {};
        return database::add_conflict(db, std::string(planner::as_str(planner::ConflictKind::RenameRename)),
                                      entry.local_path, std::nullopt,
                                      messages::Msg::detail_renamed_both(settings.language, item.name), item.device);
    });
    if (!recorded) return std::move(recorded).error();

    if (rename_rename) report.conflicts += 1;
    report.moved += 1;
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
