// Creating folders and notes in Drive under ids generated in advance.
//
// The pending_ops row naming the id is committed before the create
// request, so a creation whose answer is lost (or whose recording fails or
// never commits) can be found again by its id: by the client's own retry,
// which Drive answers with 409 and the item is read back, or by the next
// run's recovery. The recording is held and commits with the next pending
// rows (held_writes.hpp). While a pass acts, creations go in groups whose
// pending rows commit together (creation_group.cpp); this file holds the
// steps of one creation.
// An item read back is adopted only when it carries this entry's uid.
#include <algorithm>
#include <system_error>

#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/conflict_pairing.hpp"
#include "sync/engine/engine.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;

SyncResult<ActionOutcome> SyncEngine::create_remote(const std::string& root_id, const planner::Action& action,
                                                    SyncReport& report) {
    if (creations_.covers(action)) {
        // Looked at moments ago for the group: nothing to create, unless
        // it is a member.
        GroupedCreation* member = grouped(action);
        return member ? create_grouped(*member, report) : SyncResult<ActionOutcome>(ActionOutcome::Skipped);
    }
    auto item = describe_new_item(root_id, action);
    if (!item) return std::move(item).error();
    if (!*item) return ActionOutcome::Skipped;
    auto created = send_create(**item);
    if (!created) return std::move(created).error();
    if (auto recorded = record_created(**item, created->first, created->second); !recorded)
        return std::move(recorded).error();
    if ((*item)->bytes) report.uploaded += 1;
    return ActionOutcome::Done;
}

SyncResult<std::optional<SyncEngine::NewItem>> SyncEngine::describe_new_item(const std::string& root_id,
                                                                             const planner::Action& action) {
    const bool is_file = action.kind == planner::ActionKind::Upload;
    NewItem item{.path = action.path,
                 .name = std::string(action.path.file_name()),
                 .parent_id = {},
                 .uid = {},
                 .bytes = {},
                 .hashes = {},
                 .conflict_of = {}};

    // What is on disk now; this body writes nothing there, so no lock.
    if (is_file) {
        item.bytes = read_local(item.path);
        if (!item.bytes || item.bytes->size() > settings.max_file_bytes) return std::optional<NewItem>();
        item.hashes = utils::hash_bytes(*item.bytes);
    } else {
        std::error_code ec;
        if (!std::filesystem::is_directory(item.path.to_fs(settings.notes_dir), ec)) return std::optional<NewItem>();
    }

    auto parent = parent_remote_id(root_id, item.path);
    if (!parent) return std::move(parent).error();
    if (!*parent) *parent = grouped_parent_id(item.path);
    if (!*parent) return std::optional<NewItem>();  // the parent folder is not in Drive yet
    item.parent_id = std::move(**parent);

    auto existing = database::entry_at_path(db, item.path);
    if (!existing) return SyncError::from(existing.error());
    if (*existing) return std::optional<NewItem>();

    // A conflict copy names its note in Drive, for the devices it reaches.
    if (is_file) {
        auto note_id = conflict_note_id(db, item.path);
        if (!note_id) return SyncError::from(note_id.error());
        item.conflict_of = std::move(*note_id);
    }
    item.uid = new_uid();
    return std::optional<NewItem>(std::move(item));
}

SyncResult<std::pair<files::DriveFile, std::string>> SyncEngine::send_create(const NewItem& item) {
    for (unsigned tries = 0; tries < MAX_ID_COLLISIONS; ++tries) {
        auto id = next_remote_id();
        if (!id) return std::move(id).error();
        auto op_id = begin_create(item, *id);
        if (!op_id) return std::move(op_id).error();
        auto created = create_under_id(item, *id, *op_id);
        if (!created) return std::move(created).error();
        if (*created) return std::pair{std::move(**created), std::move(*op_id)};
        // The generated id was some other item's: a new id.
    }
    return SyncError(DriveError::other("generated ids already in use"));
}

database::PendingOp SyncEngine::creation_op(const NewItem& item, const std::string& remote_id) {
    database::PendingOp op;
    op.op_id = new_uid();
    op.kind = item.bytes ? database::OpKind::CreateFile : database::OpKind::CreateFolder;
    op.path = item.path.str();
    op.remote_id = remote_id;
    op.uid = item.uid;
    if (item.hashes) op.content_md5 = item.hashes->md5;
    return op;
}

SyncResult<std::string> SyncEngine::begin_create(const NewItem& item, const std::string& remote_id) {
    database::PendingOp op = creation_op(item, remote_id);
    if (auto st = write_pending(op); !st) return std::move(st).error();
    return op.op_id;
}

SyncResult<std::optional<files::DriveFile>> SyncEngine::create_under_id(const NewItem& item,
                                                                        const std::string& remote_id,
                                                                        const std::string& op_id) {
    auto sent = item.bytes ? files::create_file(drive, remote_id, item.name, item.parent_id, item.uid,
                                                settings.device_label, upload_mime_type(*item.bytes), *item.bytes,
                                                item.conflict_of)
                           : files::create_folder(drive, remote_id, item.name, item.parent_id, item.uid);
    if (sent) return std::optional<files::DriveFile>(std::move(*sent));
    if (sent.error().kind() != DriveError::Kind::AlreadyExists) {
        if (auto st = database::record_op_failure(db, op_id, sent.error().display()); !st)
            return SyncError::from(st.error());
        return SyncError(std::move(sent).error());
    }
    // Either an earlier try of this very request reached Drive and its
    // answer was lost, or the id belongs to another item.
    auto held = files::get_file(drive, remote_id);
    if (!held) return SyncError(std::move(held).error());
    if (held->prop("velmUid") == std::optional<std::string_view>(item.uid))
        return std::optional<files::DriveFile>(std::move(*held));
    if (auto st = database::delete_pending_op(db, op_id); !st) return SyncError::from(st.error());
    return std::optional<files::DriveFile>();
}

SyncStatus SyncEngine::record_created(const NewItem& item, const files::DriveFile& created,
                                      const std::string& op_id) {
    auto entry = entry_from_file(item.uid, item.bytes ? database::EntryKind::File : database::EntryKind::Folder,
                                 item.path, created, item.hashes);
    // Drive kept other bytes than were sent: the entry gets a base that
    // neither side matches, so the next pass keeps both versions.
    const bool mismatch = item.hashes && created.md5_checksum && *created.md5_checksum != item.hashes->md5;
    if (mismatch) {
        entry.base_sha256.emplace(1, '?');
        entry.base_md5 = item.hashes->md5;
    }
    auto recorded = record_result([&]() -> Status {
        if (auto st = database::upsert_remote_item(db, created.to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, entry); !st) return st;
        return database::delete_pending_op(db, op_id);
    });
    if (!recorded) return recorded;
    if (!mismatch) return {};
    const std::string text = messages::Msg::checksum_mismatch(settings.language, item.path);
    log(database::LogLevel::Warn, text);
    return SyncError(DriveError::other(text));
}

SyncResult<std::string> SyncEngine::next_remote_id() {
    if (id_pool.empty()) {
        // The request changes nothing in Drive: what is held may wait
        // through it, within the holder's age limit.
        if (auto st = held_.commit_when_due(); !st) return SyncError::from_sqlite(st.error());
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
