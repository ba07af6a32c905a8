// Creating folders and notes in Drive under ids generated in advance.
//
// The pending_ops row naming the id is written before the create request,
// so a creation whose answer is lost (or whose recording fails) can be
// found again by its id: by the client's own retry, which Drive answers
// with 409 and the item is read back, or by the next run's recovery.
// An item read back is adopted only when it carries this entry's uid.
#include <algorithm>
#include <system_error>

#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/conflict_pairing.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;

SyncResult<ActionOutcome> SyncEngine::create_remote(const std::string& root_id, const planner::Action& action,
                                           SyncReport& report) {
    const bool is_file = action.kind == planner::ActionKind::Upload;
    const RelPath& path = action.path;

    // What is on disk now; this body writes nothing there, so no lock.
    std::optional<std::string> bytes;
    if (is_file) {
        bytes = read_local(path);
        if (!bytes || bytes->size() > settings.max_file_bytes) return ActionOutcome::Skipped;
    } else {
        std::error_code ec;
        if (!std::filesystem::is_directory(path.to_fs(settings.notes_dir), ec)) return ActionOutcome::Skipped;
    }

    auto parent = parent_remote_id(root_id, path);
    if (!parent) return std::move(parent).error();
    if (!*parent) return ActionOutcome::Skipped;  // the parent folder is not in Drive yet

    auto existing = database::entry_by_path(db, path);
    if (!existing) return SyncError::from(existing.error());
    if (*existing) return ActionOutcome::Skipped;

    const std::string uid = new_uid();
    const std::string name(path.file_name());
    // A conflict copy names its note in Drive, for the devices it reaches.
    std::optional<std::string> conflict_of;
    if (is_file) {
        auto note_id = conflict_note_id(db, path);
        if (!note_id) return SyncError::from(note_id.error());
        conflict_of = std::move(*note_id);
    }
    std::optional<utils::Hashes> hashes;
    if (is_file) hashes = utils::hash_bytes(*bytes);

    std::string op_id;
    std::optional<files::DriveFile> created;
    for (unsigned tries = 0; !created; ++tries) {
        // A generated id that some other item holds already: a new id, up
        // to a few times.
        if (tries == MAX_ID_COLLISIONS) return SyncError(DriveError::other("generated ids already in use"));
        auto id = next_remote_id();
        if (!id) return std::move(id).error();

        database::PendingOp op;
        op.op_id = new_uid();
        op.kind = is_file ? database::OpKind::CreateFile : database::OpKind::CreateFolder;
        op.path = path.str();
        op.remote_id = *id;
        op.uid = uid;
        if (hashes) op.content_md5 = hashes->md5;
        if (auto st = database::insert_pending_op(db, op); !st) return SyncError::from(st.error());
        op_id = op.op_id;

        auto sent = is_file ? files::create_file(drive, *id, name, **parent, uid, settings.device_label,
                                                 upload_mime_type(*bytes), *bytes, conflict_of)
                            : files::create_folder(drive, *id, name, **parent, uid);
        if (sent) {
            created = std::move(*sent);
        } else if (sent.error().kind() == DriveError::Kind::AlreadyExists) {
            // Either an earlier try of this very request reached Drive and
            // its answer was lost, or the id belongs to another item.
            auto held = files::get_file(drive, *id);
            if (!held) return SyncError(std::move(held).error());
            if (held->prop("velmUid") == std::optional<std::string_view>(uid)) {
                created = std::move(*held);
            } else if (auto st = database::delete_pending_op(db, op.op_id); !st) {
                return SyncError::from(st.error());
            }
        } else {
            if (auto st = database::record_op_failure(db, op.op_id, sent.error().display()); !st)
                return SyncError::from(st.error());
            return SyncError(std::move(sent).error());
        }
    }

    auto entry = entry_from_file(uid, is_file ? database::EntryKind::File : database::EntryKind::Folder, path,
                                 *created, hashes);
    // Drive kept other bytes than were sent: the entry gets a base that
    // neither side matches, so the next pass keeps both versions.
    const bool mismatch = hashes && created->md5_checksum && *created->md5_checksum != hashes->md5;
    if (mismatch) {
        entry.base_sha256.emplace(1, '?');
        entry.base_md5 = hashes->md5;
    }
    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, created->to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, entry); !st) return st;
        return database::delete_pending_op(db, op_id);
    });
    if (!recorded) return std::move(recorded).error();
    if (mismatch) {
        const std::string text = messages::Msg::checksum_mismatch(settings.language, path);
        log(database::LogLevel::Warn, text);
        return SyncError(DriveError::other(text));
    }

    if (is_file) report.uploaded += 1;
    return ActionOutcome::Done;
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
