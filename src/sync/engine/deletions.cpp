// Deletions made on one side, repeated on the other through Drive's trash
// and the app trash.
//
// Nothing that holds a note is deleted for good: a Drive item goes to
// Drive's trash, a local file to the app trash and only while its content
// is still what was last synced. A local folder is removed only when it
// holds nothing but names the sync skips (hidden and temporary ones),
// and those go to the app trash. Everything one run deletes shares one
// stamp folder of the app trash while the relative paths allow it.
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/database/tombstones.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/local_presence.hpp"
#include "sync/engine/write_transaction.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

namespace {

// The stamp folder below the app trash that `dest`, a place in it, lies in.
std::string stamp_folder_of(const fs::path& trash, const fs::path& dest) {
    const fs::path rel = dest.lexically_relative(trash);
    return rel.empty() ? std::string() : rel.begin()->string();
}

}  // namespace

// Moves the folder's skipped names one by one into the app trash, beside
// the notes the run deleted from it, then removes the folder itself (never
// recursively): anything visible, also a note written in between, keeps
// the folder in place.
Result<SyncEngine::FolderFate> SyncEngine::remove_hidden_only_folder(const RelPath& rel, const fs::path& folder) {
    // A link to a folder elsewhere: what it points at is not ours to empty.
    std::error_code link_ec;
    if (fs::is_symlink(folder, link_ec)) return FolderFate::Stays;
    auto visible = folder_has_visible_entries(folder);
    if (!visible || *visible) return FolderFate::Stays;
    std::error_code ec;
    std::vector<std::pair<RelPath, fs::path>> hidden;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = utils::to_utf8_lossy(it->path().filename().native());
        if (!notes::paths::is_ignored_name(name)) return FolderFate::Stays;
        // A name the trash cannot file under (not text): keep the folder.
        if (!notes::paths::is_valid_name(name) || name != it->path().filename().native()) return FolderFate::Stays;
        hidden.emplace_back(RelPath::child_of(rel, name), it->path());
    }
    if (ec) return FolderFate::Stays;
    for (const auto& [item_rel, item] : hidden) {
        auto moved = to_app_trash(item_rel, item);
        if (!moved) return std::move(moved).error().context("cannot move " + utils::to_utf8_lossy(item.native()) +
                                                            " to the app trash");
    }
    if (fs::remove(folder, ec); ec) {
        if (ec == std::errc::directory_not_empty) return FolderFate::Stays;
        return Error::from_errno("cannot remove folder " + utils::to_utf8_lossy(folder.native()), ec.value());
    }
    return FolderFate::Removed;
}

Result<fs::path> SyncEngine::to_app_trash(const RelPath& rel, const fs::path& item) {
    auto moved = notes::storage::move_to_app_trash(settings.trash_dir, rel, item, run_trash_stamp_);
    if (moved && run_trash_stamp_.empty()) run_trash_stamp_ = stamp_folder_of(settings.trash_dir, *moved);
    return moved;
}

SyncResult<ActionOutcome> SyncEngine::trash_remote(const database::Entry& entry, SyncReport& report) {
    // The plan rests on a scan that may have met the item in flight (a
    // rename whose last step had not landed): look again, under the note
    // store's lock, before anything goes to Drive's trash.
    {
        std::lock_guard lock(*io_lock);
        if (may_still_exist(settings.notes_dir, entry.local_path, entry.kind == database::EntryKind::Folder))
            return ActionOutcome::Skipped;
    }
    auto op_id = begin_op(database::OpKind::Trash, entry.local_path, entry.remote_id, entry.uid);
    if (!op_id) return std::move(op_id).error();

    auto answer = google_drive::files::trash_file(drive, entry.remote_id);
    if (answer) {
        if (auto st = database::upsert_remote_item(db, answer->to_item()); !st) return SyncError::from(st.error());
    } else if (answer.error().kind() == DriveError::Kind::NotFound) {
        if (auto st = database::delete_remote_item(db, entry.remote_id); !st) return SyncError::from(st.error());
    } else {
        return SyncError(answer.error());
    }

    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::delete_entry(db, entry.uid); !st) return st;
        if (auto st = database::add_tombstone(db, entry.remote_id, entry.local_path, database::kOriginLocalDelete);
            !st)
            return st;
        return database::delete_pending_op(db, *op_id);
    });
    if (!recorded) return std::move(recorded).error();

    report.deleted_remote += 1;
    return ActionOutcome::Done;
}

SyncResult<ActionOutcome> SyncEngine::delete_local(const database::Entry& entry, SyncReport& report) {
    const bool is_file = entry.kind == database::EntryKind::File;
    {
        std::unique_lock lock(*io_lock);
        // The item itself may be a link (kept, see below); no folder above it may be.
        if (auto parent = entry.local_path.parent())
            if (auto st = refuse_links(*parent); !st) return std::move(st).error();
        const fs::path location = entry.local_path.to_fs(settings.notes_dir);
        if (!is_file) {
            std::error_code ec;
            if (fs::is_directory(location, ec)) {
                auto fate = remove_hidden_only_folder(entry.local_path, location);
                if (!fate) return SyncError::from(fate.error());
                if (*fate == FolderFate::Stays) {
                    if (auto st = database::delete_entry(db, entry.uid); !st) return SyncError::from(st.error());
                    return ActionOutcome::Done;
                }
            }
        } else if (auto bytes = read_local(entry.local_path)) {
            if (!content_matches(bytes, entry.base_sha256)) return ActionOutcome::Skipped;
            if (auto moved = to_app_trash(entry.local_path, location); !moved) return SyncError::from(moved.error());
        }
    }
    reach(BookkeepingStep::LocalChanged);

    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::delete_entry(db, entry.uid); !st) return st;
        return database::add_tombstone(db, entry.remote_id, entry.local_path, database::kOriginRemoteDelete);
    });
    if (!recorded) return std::move(recorded).error();

    if (is_file) report.deleted_local += 1;
    report.changed.push_back(entry.local_path.str());
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
