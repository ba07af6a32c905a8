// Deletions made on one side, repeated on the other through Drive's trash
// and the app trash.
//
// Nothing that holds a note is deleted for good: a Drive item goes to
// Drive's trash, a local file to the app trash and only while its content
// is still what was last synced. A local folder is removed only when it
// holds nothing but names the sync skips (hidden and temporary ones).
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
#include "sync/engine/write_transaction.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

namespace {

// What became of a local folder whose Drive folder was deleted.
enum class FolderFate { Removed, Stays };

// Removes the folder's skipped names one by one, then the folder itself
// (never recursively): anything visible, also a note written in between,
// keeps the folder in place.
Result<FolderFate> remove_hidden_only_folder(const fs::path& folder) {
    // A link to a folder elsewhere: what it points at is not ours to empty.
    std::error_code link_ec;
    if (fs::is_symlink(folder, link_ec)) return FolderFate::Stays;
    auto visible = folder_has_visible_entries(folder);
    if (!visible || *visible) return FolderFate::Stays;
    std::error_code ec;
    std::vector<fs::path> hidden;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = utils::to_utf8_lossy(it->path().filename().native());
        if (!notes::paths::is_ignored_name(name)) return FolderFate::Stays;
        hidden.push_back(it->path());
    }
    if (ec) return FolderFate::Stays;
    for (const auto& item : hidden) {
        fs::remove_all(item, ec);
        if (ec) return Error::from_errno("cannot remove " + utils::to_utf8_lossy(item.native()), ec.value());
    }
    if (fs::remove(folder, ec); ec) {
        if (ec == std::errc::directory_not_empty) return FolderFate::Stays;
        return Error::from_errno("cannot remove folder " + utils::to_utf8_lossy(folder.native()), ec.value());
    }
    return FolderFate::Removed;
}

}  // namespace

SyncResult<bool> SyncEngine::trash_remote(const database::Entry& entry, SyncReport& report) {
    auto op_id = begin_op("trash", entry.local_path, entry.remote_id, entry.uid);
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
    return false;
}

SyncResult<bool> SyncEngine::delete_local(const database::Entry& entry, SyncReport& report) {
    const bool is_file = entry.kind == database::EntryKind::File;
    {
        std::unique_lock lock(*io_lock);
        const fs::path location = entry.local_path.to_fs(settings.notes_dir);
        if (!is_file) {
            std::error_code ec;
            if (fs::is_directory(location, ec)) {
                auto fate = remove_hidden_only_folder(location);
                if (!fate) return SyncError::from(fate.error());
                if (*fate == FolderFate::Stays) {
                    if (auto st = database::delete_entry(db, entry.uid); !st) return SyncError::from(st.error());
                    return false;
                }
            }
        } else if (auto bytes = read_local(entry.local_path)) {
            if (!content_matches(bytes, entry.base_sha256)) return true;
            if (auto moved = notes::storage::move_to_app_trash(settings.trash_dir, entry.local_path, location); !moved)
                return SyncError::from(moved.error());
        }
    }

    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::delete_entry(db, entry.uid); !st) return st;
        return database::add_tombstone(db, entry.remote_id, entry.local_path, database::kOriginRemoteDelete);
    });
    if (!recorded) return std::move(recorded).error();

    if (is_file) report.deleted_local += 1;
    report.changed.push_back(entry.local_path.str());
    return false;
}

}  // namespace velmora::sync::engine
