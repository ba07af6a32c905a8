#include "sync/database/meta.hpp"

namespace velmora::sync::database {

Result<std::optional<std::string>> get_meta(Connection& conn, const std::string& key) {
    auto stmt = Statement::prepare(conn, "SELECT value FROM meta WHERE key = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, key);
    return first_row<std::string>(*stmt, [](const Statement& row) { return row.text(0); });
}

Status set_meta(Connection& conn, const std::string& key, const std::string& value) {
    auto stmt = Statement::prepare(conn,
        "INSERT INTO meta(key, value) VALUES (?1, ?2)\n"
        "         ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, key).bind(2, value);
    return stmt->run();
}

Status delete_meta(Connection& conn, const std::string& key) {
    auto stmt = Statement::prepare(conn, "DELETE FROM meta WHERE key = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, key);
    return stmt->run();
}

Status reset_remote_mapping(Connection& conn) {
    return in_transaction(conn, TxMode::Deferred, [&]() -> Status {
        if (auto st = conn.exec("DELETE FROM entries; DELETE FROM remote_items; DELETE FROM pending_ops;\n"
                                "DELETE FROM tombstones; DELETE FROM local_moves;");
            !st) {
            return st;
        }
        for (const char* key : {kMetaRootFolderId, kMetaPageToken, kMetaLastSyncAt}) {
            if (auto st = delete_meta(conn, key); !st) return st;
        }
        return {};
    });
}

}  // namespace velmora::sync::database
