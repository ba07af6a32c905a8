/*
 * Appends messages to the sync_log table and reads them back, with levels stored as text.
 */
#include "sync/database/sync_log.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

std::string_view as_str(LogLevel level) {
    switch (level) {
        case LogLevel::Info: break;
        case LogLevel::Warn: return "warn";
        case LogLevel::Error: return "error";
    }
    // Info lands here, as would a value outside the enum.
    return "info";
}

LogLevel log_level_from_str(std::string_view text) {
    if (text == "warn") return LogLevel::Warn;
    if (text == "error") return LogLevel::Error;
    return LogLevel::Info;
}

// The trim goes by id: with newest id 1200, rows up to 700 go and 701 to 1200 stay. Its 500 is
// written into the SQL and must match kLogRowsKept.
void log(Connection& conn, LogLevel level, const std::string& message) {
    // Both steps are best effort: a failed log write must never fail a sync.
    (void)execute(conn, "INSERT INTO sync_log(at, level, message) VALUES (?1, ?2, ?3)", now_stamp(), as_str(level),
                  message);
    (void)execute(conn, "DELETE FROM sync_log WHERE id <= (SELECT MAX(id) - 500 FROM sync_log)");
}

Result<std::vector<LogRow>> recent_log(Connection& conn, std::int64_t limit) {
    // Ordered by id because several rows can share one whole-second stamp.
    return query_all<LogRow>(conn, "SELECT at, level, message FROM sync_log ORDER BY id DESC LIMIT ?1",
                             [](const Statement& row) -> Result<LogRow> {
        RowReader r(row);
        LogRow out{.at = r.text(0), .level = log_level_from_str(r.text(1)), .message = r.text(2)};
        if (r.error()) return *r.error();
        return out;
    }, limit);
}

}  // namespace velmora::sync::database
