/*
 * Maps rows of the `entries` table to Entry values and back, and finds, counts, moves and deletes
 * them. Each row holds its path twice: as text in `local_path`, and as a normalised key in
 * `path_key`, which the path lookups compare. Writers set both columns together, deriving the key
 * from the same entry or moved path, so that lookups keep matching the text. A path that does not
 * parse is kept as its original text with a NULL key. Nothing here opens a transaction, so a
 * caller needing several calls to succeed or fail together must provide one.
 */
#include "sync/database/entries.hpp"

// The columns of an entry, in the order `row_to_entry` reads them.
#define VELM_ENTRY_COLUMNS                                                                          \
    "uid, kind, local_path, remote_id, base_parent_id, base_name, base_sha256, base_md5, base_size, " \
    "remote_version, remote_modified, last_synced_at"

namespace velmora::sync::database {

using notes::paths::RelPath;

namespace {

// Stands in for a stored path that does not parse, so one damaged row
// never stops a sync.
const char* const kInvalidPath = "_invalid_";

// The key an entry is found by: its path's key, none for a damaged path
// (which is never found by path).
std::optional<std::string> stored_key(const Entry& entry) {
    if (entry.unparsed_path) return std::nullopt;
    return entry.local_path.key();
}

// The path text an entry is written with: a damaged path as it was
// stored, never the placeholder.
const std::string& path_text(const Entry& entry) {
    return entry.unparsed_path ? *entry.unparsed_path : entry.local_path.str();
}

}  // namespace

std::optional<std::string> path_key_of(const std::string& stored_path) {
    auto parsed = RelPath::from_stored(stored_path);
    if (!parsed) return std::nullopt;
    return parsed->key();
}

// Any value other than Folder is written as "file"; row_to_entry mirrors this by reading any text
// other than "folder" as File.
const char* entry_kind_text(EntryKind kind) { return kind == EntryKind::Folder ? "folder" : "file"; }

// Reads columns by position, so the indexes 0 to 11 must stay in step with VELM_ENTRY_COLUMNS; a
// column inserted in the middle shifts all those after it.
Result<Entry> row_to_entry(const Statement& row) {
    RowReader r(row);
    std::string uid = r.text(0);
    const EntryKind kind = r.text_view(1) == "folder" ? EntryKind::Folder : EntryKind::File;
    // The stored text is parsed where SQLite holds it, and copied only
    // when it does not parse.
    const std::string_view stored_path = r.text_view(2);
    // A NULL or mistyped path arrives here as an empty view with the failure held in `r`; whatever
    // the parse makes of it, the error check at the end discards the entry.
    std::optional<RelPath> parsed = RelPath::from_stored(stored_path);
    std::optional<std::string> unparsed;
    if (!parsed) {
        // The placeholder has to be a path that parses, because the result is dereferenced below
        // without another check.
        parsed = RelPath::parse(kInvalidPath);
        unparsed = std::string(stored_path);
    }
    Entry entry{
        .uid = std::move(uid),
        .kind = kind,
        .local_path = std::move(*parsed),
        .remote_id = r.text(3),
        .base_parent_id = r.text(4),
        .base_name = r.text(5),
        .base_sha256 = r.opt_text(6),
        .base_md5 = r.opt_text(7),
        .base_size = r.opt_integer(8),
        .remote_version = r.opt_integer(9),
        .remote_modified = r.opt_text(10),
        .last_synced_at = r.text(11),
        .unparsed_path = std::move(unparsed),
    };
    // One check covers all the reads above, since the reader keeps the first failure and returns
    // default values after it.
    if (r.error()) return *r.error();
    return entry;
}

// Only a clash on uid turns into an update; breaking another unique constraint still fails. The
// text arguments are bound without a copy, which works because `entry` and the temporary key
// outlive the execute call.
Status upsert_entry(Connection& conn, const Entry& entry) {
    const std::string& path = path_text(entry);
    return execute(conn,
        "INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, "
        "base_sha256, base_md5, base_size, remote_version, remote_modified, last_synced_at, path_key)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)\n"
        "ON CONFLICT(uid) DO UPDATE SET kind=excluded.kind, local_path=excluded.local_path, "
        "remote_id=excluded.remote_id, base_parent_id=excluded.base_parent_id, "
        "base_name=excluded.base_name, base_sha256=excluded.base_sha256, "
        "base_md5=excluded.base_md5, base_size=excluded.base_size, "
        "remote_version=excluded.remote_version, remote_modified=excluded.remote_modified, "
        "last_synced_at=excluded.last_synced_at, path_key=excluded.path_key",
        entry.uid, entry_kind_text(entry.kind), path, entry.remote_id, entry.base_parent_id,
        entry.base_name, entry.base_sha256, entry.base_md5, entry.base_size, entry.remote_version,
        entry.remote_modified, entry.last_synced_at, stored_key(entry));
}

Result<std::optional<Entry>> entry_by_uid(Connection& conn, const std::string& uid) {
    return query_one<Entry>(conn, "SELECT " VELM_ENTRY_COLUMNS " FROM entries WHERE uid = ?1", row_to_entry, uid);
}

Result<std::optional<Entry>> entry_by_remote(Connection& conn, const std::string& remote_id) {
    return query_one<Entry>(conn, "SELECT " VELM_ENTRY_COLUMNS " FROM entries WHERE remote_id = ?1", row_to_entry,
                            remote_id);
}

Result<std::vector<Entry>> all_entries(Connection& conn) {
    return read_table<Entry>(conn, "entries", VELM_ENTRY_COLUMNS, row_to_entry);
}

Result<std::uint64_t> count_file_entries(Connection& conn) {
    auto counted = query_one<std::int64_t>(conn, "SELECT count(*) FROM entries WHERE kind = 'file'",
                                           [](const Statement& row) { return row.integer(0); });
    if (!counted) return std::move(counted).error();
    // The outer Result carries failure and the inner optional a missing row; count(*) yields one
    // row even for an empty table, so the 0 is only a fallback.
    return static_cast<std::uint64_t>(counted->value_or(0));
}

// While `unparsed_path` is set it wins over `local_path`: the stored text is written back with a
// NULL key, and a new `local_path` has no effect until `unparsed_path` is cleared.
Status set_entry_path(Connection& conn, const Entry& entry) {
    return execute(conn, "UPDATE entries SET local_path = ?1, path_key = ?2 WHERE uid = ?3", path_text(entry),
                   stored_key(entry), entry.uid);
}

Result<std::optional<Entry>> entry_by_path(Connection& conn, const RelPath& path) {
    // Rows come in table order (rowid) within one key, as a table scan
    // would meet them.
    return query_one<Entry>(conn,
                            "SELECT " VELM_ENTRY_COLUMNS " FROM entries WHERE path_key = ?1 ORDER BY rowid LIMIT 1",
                            row_to_entry, path.key());
}

Result<bool> entry_at_path(Connection& conn, const RelPath& path) {
    auto found = query_one<std::int64_t>(conn, "SELECT 1 FROM entries WHERE path_key = ?1 LIMIT 1",
                                         [](const Statement& row) { return row.integer(0); }, path.key());
    if (!found) return std::move(found).error();
    return found->has_value();
}

Result<std::optional<std::string>> folder_id_at_path(Connection& conn, const RelPath& path) {
    struct KindAndId {
        std::string kind;
        std::string remote_id;
    };
    // Uses the same order as entry_by_path, so both pick the same row when several share a key.
    // The kind is tested after that choice: if the first row is a file, a folder further on is not
    // considered.
    auto found = query_one<KindAndId>(
        conn, "SELECT kind, remote_id FROM entries WHERE path_key = ?1 ORDER BY rowid LIMIT 1",
        [](const Statement& row) -> Result<KindAndId> {
            RowReader r(row);
            KindAndId out{r.text(0), r.text(1)};
            if (r.error()) return *r.error();
            return out;
        },
        path.key());
    if (!found) return std::move(found).error();
    if (!*found || (*found)->kind != entry_kind_text(EntryKind::Folder)) return std::optional<std::string>();
    return std::optional<std::string>(std::move((*found)->remote_id));
}

Status delete_entry(Connection& conn, const std::string& uid) {
    return execute(conn, "DELETE FROM entries WHERE uid = ?1", uid);
}

Result<std::uint64_t> rebase_local_paths(Connection& conn, const RelPath& from, const RelPath& to) {
    // The entry at `from` and those below it: keys equal to from's key, or
    // beginning with it and "/" (every such key sorts between key + "/" and
    // key + "0", the character after "/").
    struct Moving {
        std::string uid;
        RelPath path;
    };
    // For the key "a/b" the range runs from "a/b/" up to but excluding "a/b0". It takes in "a/b/c"
    // but not "a/b-x" ("-" sorts before "/") or "a/bc" ("c" sorts after "0"). The equal key lies
    // outside the range, so UNION ALL returns no row twice.
    const std::string key = from.key();
    // All matches are collected before the first update, because the updates change the very
    // `path_key` values this query searches.
    auto found = query_all<Moving>(
        conn,
        "SELECT uid, local_path FROM entries WHERE path_key = ?1 "
        "UNION ALL SELECT uid, local_path FROM entries WHERE path_key >= ?2 AND path_key < ?3",
        [](const Statement& row) -> Result<Moving> {
            RowReader r(row);
            std::string uid = r.text(0);
            std::string stored = r.text(1);
            if (r.error()) return *r.error();
            auto parsed = RelPath::from_stored(stored);
            // Damaged paths are stored with a NULL key, which neither condition matches, so a
            // parse failure here means text and key disagree; the whole move then stops before any
            // row is written.
            if (!parsed) return Error("entry " + uid + " has a damaged path but a path key");
            return Moving{std::move(uid), std::move(*parsed)};
        },
        key, key + "/", key + "0");
    if (!found) return std::move(found).error();
    auto stmt = Statement::prepare(conn, "UPDATE entries SET local_path = ?1, path_key = ?2 WHERE uid = ?3");
    if (!stmt) return std::move(stmt).error();
    std::uint64_t updated = 0;
    for (const auto& e : *found) {
        auto moved = e.path.rebase(from, to);
        // An entry that cannot be rebased keeps its path and is left out of the returned count.
        if (!moved) continue;
        // Uses the plain bind rather than bind_borrowed, as the text returned by key() need not
        // live until run() on the next line.
        stmt->bind(1, moved->str()).bind(2, moved->key()).bind(3, e.uid);
        // A failure here leaves the earlier rows already updated, and only a rollback by the
        // caller's transaction undoes them.
        if (auto st = stmt->run(); !st) return std::move(st).error();
        // The one prepared statement serves every row, so it is rewound and its bindings cleared
        // before the next bind.
        if (auto st = stmt->reset(); !st) return std::move(st).error();
        ++updated;
    }
    return updated;
}

}  // namespace velmora::sync::database
