/*
 * Stores named text values one row per key, and clears the remote mapping together with the keys
 * that belong to it. The reset runs its deletions in one transaction and passes the first error
 * out of it.
 */
#include "sync/database/meta.hpp"

namespace velmora::sync::database {

// The outer result reports a failed query; a key without a row is a success holding no value.
Result<std::optional<std::string>> get_meta(Connection& conn, const std::string& key) {
    return query_one<std::string>(conn, "SELECT value FROM meta WHERE key = ?1",
                                  [](const Statement& row) { return row.text(0); }, key);
}

Status set_meta(Connection& conn, const std::string& key, const std::string& value) {
    return execute(conn,
                   "INSERT INTO meta(key, value) VALUES (?1, ?2)\n"
                   "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   key, value);
}

Status delete_meta(Connection& conn, const std::string& key) {
    return execute(conn, "DELETE FROM meta WHERE key = ?1", key);
}

Status reset_remote_mapping(Connection& conn) {
    return in_transaction(conn, TxMode::Deferred, [&]() -> Status {
        if (auto st = conn.exec("DELETE FROM entries; DELETE FROM remote_items; DELETE FROM pending_ops;\n"
                                "DELETE FROM tombstones; DELETE FROM local_moves;");
            !st) {
            return st;
        }
        // A page token left behind would refer to a state whose rows were just deleted.
        for (const char* key : {kMetaRootFolderId, kMetaPageToken, kMetaLastSyncAt}) {
            if (auto st = delete_meta(conn, key); !st) return st;
        }
        return {};
    });
}

}  // namespace velmora::sync::database
