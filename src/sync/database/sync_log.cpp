#include "sync/database/sync_log.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

void log(Connection& conn, const std::string& level, const std::string& message) {
    // Both steps are best effort: a failed log write must never fail a sync.
    if (auto stmt = Statement::prepare(conn, "INSERT INTO sync_log(at, level, message) VALUES (?1, ?2, ?3)")) {
        stmt->bind(1, now_stamp()).bind(2, level).bind(3, message);
        (void)stmt->run();
    }
    if (auto stmt = Statement::prepare(conn, "DELETE FROM sync_log WHERE id <= (SELECT MAX(id) - 500 FROM sync_log)")) {
        (void)stmt->run();
    }
}

Result<std::vector<LogRow>> recent_log(Connection& conn, std::int64_t limit) {
    auto stmt = Statement::prepare(conn, "SELECT at, level, message FROM sync_log ORDER BY id DESC LIMIT ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, limit);
    return collect_rows<LogRow>(*stmt, [](const Statement& row) -> Result<LogRow> {
        RowReader r(row);
        LogRow out{.at = r.text(0), .level = r.text(1), .message = r.text(2)};
        if (r.error()) return *r.error();
        return out;
    });
}

}  // namespace velmora::sync::database
