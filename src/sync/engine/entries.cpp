// Entries built from Drive items and local digests, pending operations,
// and the two actions that only record: Link and Rebase.
#include "sync/database/pending_ops.hpp"
#include "sync/database/time_stamp.hpp"
#include "sync/engine/engine.hpp"
#include "utils/uuid.hpp"

namespace velmora::sync::engine {

using database::Entry;
using database::EntryKind;

// Records the base of an entry: the state in which a local path and its Drive item were last known
// to agree. Link builds a new entry and Rebase refreshes an existing one, both from the Drive row
// held in the database. For a file, each first goes through `matching_local`, so a base is stored
// only when the local bytes hash to the row's MD5. Neither moves content or calls `begin_op`,
// which writes a pending operation and hands back its id.
std::string new_uid() { return utils::new_uuid(); }

std::optional<std::string> remote_device(std::optional<database::RemoteItem> item) {
    if (!item) return std::nullopt;
    // The explicit move is needed to avoid a copy, since returning a member of a parameter does
    // not move it by itself.
    return std::move(item->device);
}

// Without `hashes` the base SHA-256 and size stay unset, as for a folder linked by `op_link`.
Entry entry_from_item(std::string uid, EntryKind kind, RelPath local_path, const database::RemoteItem& item,
                      const std::optional<utils::Hashes>& hashes) {
    Entry e{.uid = std::move(uid),
            .kind = kind,
            .local_path = std::move(local_path),
            .remote_id = item.id,
            .base_parent_id = item.parent_id.value_or(""),
            .base_name = item.name};
    if (hashes) {
        e.base_sha256 = hashes->sha256;
        e.base_size = static_cast<std::int64_t>(hashes->size);
    }
    if (kind == EntryKind::File) {
        // Drive's own MD5 wins and the local one only fills a gap. A file with neither keeps no
        // base MD5, and a folder never gets one.
        if (item.md5) e.base_md5 = item.md5;
        else if (hashes) e.base_md5 = hashes->md5;
    }
    e.remote_version = item.version;
    e.remote_modified = item.modified;
    e.last_synced_at = database::now_stamp();
    return e;
}

Entry entry_from_file(std::string uid, EntryKind kind, RelPath local_path, const google_drive::files::DriveFile& file,
                      const std::optional<utils::Hashes>& hashes) {
    return entry_from_item(std::move(uid), kind, std::move(local_path), file.to_item(), hashes);
}

// Refreshes content fields and the remote version only; the entry's name, parent and local path
// stay as they were, even if `file` carries new ones.
void set_base_content(Entry& entry, const google_drive::files::DriveFile& file, const utils::Hashes& hashes) {
    auto item = file.to_item();
    entry.base_sha256 = hashes.sha256;
    entry.base_md5 = item.md5 ? item.md5 : std::optional<std::string>(hashes.md5);
    entry.base_size = static_cast<std::int64_t>(hashes.size);
    entry.remote_version = item.version;
    entry.remote_modified = item.modified;
    entry.last_synced_at = database::now_stamp();
}

SyncResult<std::string> SyncEngine::begin_op(database::OpKind kind, const RelPath& path,
                                             const std::optional<std::string>& remote_id,
                                             const std::optional<std::string>& uid,
                                             const std::optional<std::string>& content_md5) {
    database::PendingOp op;
    op.op_id = utils::new_uuid();
    op.kind = kind;
    op.path = path.str();
    op.remote_id = remote_id;
    op.uid = uid;
    op.content_md5 = content_md5;
    // The id is returned only once the write has succeeded, so a caller holding one knows its
    // operation was recorded.
    if (auto st = write_pending(op); !st) return std::move(st).error();
    return op.op_id;
}

std::optional<utils::Hashes> SyncEngine::matching_local(const RelPath& path, const database::RemoteItem& row) const {
    auto bytes = read_local(path);
    if (!bytes) return std::nullopt;
    auto hashes = utils::hash_bytes(*bytes);
    // A row without an MD5 counts as a mismatch, because equality can't be shown. Any digests
    // returned therefore agree with `row.md5`.
    if (!row.md5 || *row.md5 != hashes.md5) return std::nullopt;
    return hashes;
}

SyncResult<ActionOutcome> SyncEngine::op_link(const planner::Action& action) {
    if (!action.remote_id) return SyncError::local("link of " + action.path.str() + " without a Drive id");
    auto row = database::remote_item(db, *action.remote_id);
    if (!row) return SyncError::from(row.error());
    // Two layers: a failed query is an error above, while a query that finds no row is merely a
    // skip.
    if (!row->has_value()) return ActionOutcome::Skipped;
    std::optional<utils::Hashes> hashes;
    if (!action.is_folder) {
        hashes = matching_local(action.path, **row);
        if (!hashes) return ActionOutcome::Skipped;
    }
    auto entry = entry_from_item(new_uid(), action.is_folder ? EntryKind::Folder : EntryKind::File, action.path,
                                 **row, hashes);
    if (auto st = database::upsert_entry(db, entry); !st) return SyncError::from(st.error());
    return ActionOutcome::Done;
}

// Works on its own copy of the entry, so a skip or a failed lookup leaves the stored one
// unchanged. Uid, kind, local path and Drive id carry over.
SyncResult<ActionOutcome> SyncEngine::op_rebase(Entry entry) {
    auto row = database::remote_item(db, entry.remote_id);
    if (!row) return SyncError::from(row.error());
    if (!row->has_value()) return ActionOutcome::Skipped;
    const auto& item = **row;
    if (entry.kind == EntryKind::File) {
        auto hashes = matching_local(entry.local_path, item);
        if (!hashes) return ActionOutcome::Skipped;
        entry.base_sha256 = hashes->sha256;
        // Needs no fallback to the local digest: `matching_local` succeeded, so the item has an
        // MD5 and it equals the local one.
        entry.base_md5 = item.md5;
        entry.base_size = static_cast<std::int64_t>(hashes->size);
    }
    entry.base_parent_id = item.parent_id.value_or("");
    entry.base_name = item.name;
    entry.remote_version = item.version;
    entry.remote_modified = item.modified;
    entry.last_synced_at = database::now_stamp();
    if (auto st = database::upsert_entry(db, entry); !st) return SyncError::from(st.error());
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
