#include "sync/database/sync_log.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

void log(Connection& conn, const std::string& level, const std::string& message) {
    // Both steps are best effort: a failed log write must never fail a sync.
    (void)execute(conn, "INSERT INTO sync_log(at, level, message) VALUES (?1, ?2, ?3)", now_stamp(), level, message);
    (void)execute(conn, "DELETE FROM sync_log WHERE id <= (SELECT MAX(id) - 500 FROM sync_log)");
}

Result<std::vector<LogRow>> recent_log(Connection& conn, std::int64_t limit) {
    return query_all<LogRow>(conn, "SELECT at, level, message FROM sync_log ORDER BY id DESC LIMIT ?1",
                             [](const Statement& row) -> Result<LogRow> {
        RowReader r(row);
        LogRow out{.at = r.text(0), .level = r.text(1), .message = r.text(2)};
        if (r.error()) return *r.error();
        return out;
    }, limit);
}

}  // namespace velmora::sync::database
