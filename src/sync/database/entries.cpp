#include "sync/database/entries.hpp"

namespace velmora::sync::database {

using notes::paths::RelPath;

namespace {

// Stands in for a stored path that does not parse, so one damaged row
// never stops a sync.
const char* const kInvalidPath = "_invalid_";

}  // namespace

const char* entry_kind_text(EntryKind kind) { return kind == EntryKind::Folder ? "folder" : "file"; }

Result<Entry> row_to_entry(const Statement& row) {
    RowReader r(row);
    std::string uid = r.text("uid");
    const EntryKind kind = r.text("kind") == "folder" ? EntryKind::Folder : EntryKind::File;
    std::string stored_path = r.text("local_path");
    std::optional<RelPath> parsed = RelPath::from_stored(stored_path);
    std::optional<std::string> unparsed;
    if (!parsed) {
        parsed = RelPath::parse(kInvalidPath);
        unparsed = std::move(stored_path);
    }
    Entry entry{
        .uid = std::move(uid),
        .kind = kind,
        .local_path = std::move(*parsed),
        .remote_id = r.text("remote_id"),
        .base_parent_id = r.text("base_parent_id"),
        .base_name = r.text("base_name"),
        .base_sha256 = r.opt_text("base_sha256"),
        .base_md5 = r.opt_text("base_md5"),
        .base_size = r.opt_integer("base_size"),
        .remote_version = r.opt_integer("remote_version"),
        .remote_modified = r.opt_text("remote_modified"),
        .last_synced_at = r.text("last_synced_at"),
        .unparsed_path = std::move(unparsed),
    };
    if (r.error()) return *r.error();
    return entry;
}

Status upsert_entry(Connection& conn, const Entry& entry) {
    // A damaged path is written back as it was stored, never as the
    // placeholder.
    const std::string& path = entry.unparsed_path ? *entry.unparsed_path : entry.local_path.str();
    return execute(conn,
        "INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, "
        "base_sha256, base_md5, base_size, remote_version, remote_modified, last_synced_at)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
        "ON CONFLICT(uid) DO UPDATE SET kind=excluded.kind, local_path=excluded.local_path, "
        "remote_id=excluded.remote_id, base_parent_id=excluded.base_parent_id, "
        "base_name=excluded.base_name, base_sha256=excluded.base_sha256, "
        "base_md5=excluded.base_md5, base_size=excluded.base_size, "
        "remote_version=excluded.remote_version, remote_modified=excluded.remote_modified, "
        "last_synced_at=excluded.last_synced_at",
        entry.uid, entry_kind_text(entry.kind), path, entry.remote_id, entry.base_parent_id,
        entry.base_name, entry.base_sha256, entry.base_md5, entry.base_size, entry.remote_version,
        entry.remote_modified, entry.last_synced_at);
}

Result<std::optional<Entry>> entry_by_uid(Connection& conn, const std::string& uid) {
    return query_one<Entry>(conn, "SELECT * FROM entries WHERE uid = ?1", row_to_entry, uid);
}

Result<std::optional<Entry>> entry_by_remote(Connection& conn, const std::string& remote_id) {
    return query_one<Entry>(conn, "SELECT * FROM entries WHERE remote_id = ?1", row_to_entry, remote_id);
}

Result<std::vector<Entry>> all_entries(Connection& conn) {
    return query_all<Entry>(conn, "SELECT * FROM entries", row_to_entry);
}

Result<std::optional<Entry>> entry_by_path(Connection& conn, const RelPath& path) {
    auto entries = all_entries(conn);
    if (!entries) return std::move(entries).error();
    const std::string key = path.key();
    for (auto& e : *entries) {
        if (!e.unparsed_path && e.local_path.key() == key) return std::optional<Entry>(std::move(e));
    }
    return std::optional<Entry>();
}

Status delete_entry(Connection& conn, const std::string& uid) {
    return execute(conn, "DELETE FROM entries WHERE uid = ?1", uid);
}

Result<std::uint64_t> rebase_local_paths(Connection& conn, const RelPath& from, const RelPath& to) {
    auto entries = all_entries(conn);
    if (!entries) return std::move(entries).error();
    auto stmt = Statement::prepare(conn, "UPDATE entries SET local_path = ?1 WHERE uid = ?2");
    if (!stmt) return std::move(stmt).error();
    std::uint64_t updated = 0;
    for (const auto& e : *entries) {
        // A damaged path is not a real place; it never moves.
        if (e.unparsed_path) continue;
        auto moved = e.local_path.rebase(from, to);
        if (!moved) continue;
        stmt->bind(1, moved->str()).bind(2, e.uid);
        if (auto st = stmt->run(); !st) return std::move(st).error();
        if (auto st = stmt->reset(); !st) return std::move(st).error();
        ++updated;
    }
    return updated;
}

}  // namespace velmora::sync::database
