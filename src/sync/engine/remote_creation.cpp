// Creating folders and notes in Drive under ids generated in advance.
//
// The pending_ops row naming the id is written before the create request,
// so a creation whose answer is lost (or whose recording fails) can be
// found again by its id: by the client's own retry, which Drive answers
// with 409 and the item is read back, or by the next run's recovery.
#include <algorithm>
#include <system_error>

#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;

SyncResult<bool> SyncEngine::create_remote(const std::string& root_id, const planner::Action& action,
                                           SyncReport& report) {
    const bool is_file = action.kind == planner::ActionKind::Upload;
    const RelPath& path = action.path;

    // What is on disk now; this body writes nothing there, so no lock.
    std::optional<std::string> bytes;
    if (is_file) {
        bytes = read_local(path);
        if (!bytes || bytes->size() > settings.max_file_bytes) return true;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_directory(path.to_fs(settings.notes_dir), ec)) return true;
    }

    auto parent = parent_remote_id(root_id, path);
    if (!parent) return std::move(parent).error();
    if (!*parent) return true;  // the parent folder is not in Drive yet

    auto existing = database::entry_by_path(db, path);
    if (!existing) return SyncError::from(existing.error());
    if (*existing) return true;

    const std::string uid = new_uid();
    auto id = next_remote_id();
    if (!id) return std::move(id).error();

    database::PendingOp op;
    op.op_id = new_uid();
    op.kind = is_file ? "create_file" : "create_folder";
    op.path = path.str();
    op.remote_id = *id;
    op.uid = uid;
    if (auto st = database::insert_pending_op(db, op); !st) return SyncError::from(st.error());

    const std::string name(path.file_name());
    auto created = is_file ? files::create_file(drive, *id, name, **parent, uid, settings.device_label,
                                                upload_mime_type(*bytes), *bytes)
                           : files::create_folder(drive, *id, name, **parent, uid);
    if (!created && created.error().kind() == DriveError::Kind::AlreadyExists) {
        // An earlier try of this very request reached Drive; its answer was lost.
        created = files::get_file(drive, *id);
        if (!created) return SyncError(std::move(created).error());
    } else if (!created) {
        if (auto st = database::record_op_failure(db, op.op_id, created.error().display()); !st)
            return SyncError::from(st.error());
        return SyncError(std::move(created).error());
    }

    std::optional<utils::Hashes> hashes;
    if (is_file) hashes = utils::hash_bytes(*bytes);
    const auto entry = entry_from_file(uid, is_file ? database::EntryKind::File : database::EntryKind::Folder, path,
                                       *created, hashes);
    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, created->to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, entry); !st) return st;
        return database::delete_pending_op(db, op.op_id);
    });
    if (!recorded) return std::move(recorded).error();

    if (is_file) report.uploaded += 1;
    return false;
}

SyncResult<std::string> SyncEngine::next_remote_id() {
    if (id_pool.empty()) {
        auto got = files::generate_ids(drive, ID_BATCH);
        if (!got) return SyncError(std::move(got).error());
        // Taken from the back, so they go out in the order Drive listed them.
        id_pool.assign(got->ids.rbegin(), got->ids.rend());
    }
    if (id_pool.empty()) return SyncError(DriveError::other("generateIds returned no ids"));
    std::string id = std::move(id_pool.back());
    id_pool.pop_back();
    return id;
}

}  // namespace velmora::sync::engine
