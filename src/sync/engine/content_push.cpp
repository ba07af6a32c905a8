// A note edited on this device replaces the content of its Drive file.
//
// The plan may be stale by now, so both sides are looked at again first:
// the local file must still differ from the base, and the Drive file must
// still hold the base. The mirror row is refreshed from that read, so the
// next planning pass decides from fresh data when the push is skipped.
// An upload that Drive answers with another MD5 than the bytes sent is not
// taken as done.
#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace files = google_drive::files;

SyncResult<ActionOutcome> SyncEngine::push_content(const database::Entry& entry, const planner::Action&,
                                          SyncReport& report) {
    // Read once: these bytes are hashed, typed and sent.
    const auto bytes = read_local(entry.local_path);
    if (!bytes) return ActionOutcome::Skipped;
    // Grown past the transfer limit since planning: not sent, as the
    // planner treats a note of that size.
    if (bytes->size() > settings.max_file_bytes) return ActionOutcome::Skipped;
    const auto hashes = utils::hash_bytes(*bytes);
    if (entry.base_sha256 == hashes.sha256) return ActionOutcome::Skipped;  // back at the synced content

    auto current = files::get_file(drive, entry.remote_id);
    if (!current) {
        if (current.error().kind() != DriveError::Kind::NotFound) return SyncError(std::move(current).error());
        if (auto st = database::delete_remote_item(db, entry.remote_id); !st) return SyncError::from(st.error());
        return ActionOutcome::Skipped;
    }
    // Held while a pass acts: commits with the pending row below.
    if (auto st = record_result([&] { return database::upsert_remote_item(db, current->to_item()); }); !st)
        return std::move(st).error();
    // Changed or trashed in Drive since the last sync: the planner decides again.
    if (current->trashed || current->md5_checksum != entry.base_md5) return ActionOutcome::Skipped;

    auto op_id = begin_op(database::OpKind::Update, entry.local_path, entry.remote_id, entry.uid, hashes.md5);
    if (!op_id) return std::move(op_id).error();
    auto updated = files::update_content(drive, entry.remote_id, *bytes, settings.device_label);
    if (!updated) return SyncError(std::move(updated).error());

    // Drive kept other bytes than were sent: the base stays, so the next
    // pass sees both sides changed and keeps both versions.
    if (updated->md5_checksum && *updated->md5_checksum != hashes.md5)
        return refuse_mismatched_upload(*updated, *op_id, entry.local_path);

    database::Entry rebased = entry;
    set_base_content(rebased, *updated, hashes);
    auto recorded = record_result([&]() -> Status {
        if (auto st = database::upsert_remote_item(db, updated->to_item()); !st) return st;
        if (auto st = database::upsert_entry(db, rebased); !st) return st;
        return database::delete_pending_op(db, *op_id);
    });
    if (!recorded) return std::move(recorded).error();

    if (!updated->md5_checksum) log(database::LogLevel::Warn, messages::Msg::checksum_mismatch(settings.language, entry.local_path));
    report.uploaded += 1;
    return ActionOutcome::Done;
}

SyncError SyncEngine::refuse_mismatched_upload(const google_drive::files::DriveFile& stored, const std::string& op_id,
                                               const RelPath& path) {
    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_remote_item(db, stored.to_item()); !st) return st;
        return database::delete_pending_op(db, op_id);
    });
    if (!recorded) return std::move(recorded).error();
    const std::string text = messages::Msg::checksum_mismatch(settings.language, path);
    log(database::LogLevel::Warn, text);
    return SyncError(DriveError::other(text));
}

}  // namespace velmora::sync::engine
