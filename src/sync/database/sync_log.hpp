// The sync's own log, shown in the sync panel: the `sync_log` table of
// sync.db, trimmed to the newest 500 rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// How much a row matters. The level column holds the level's text (as_str).
enum class LogLevel : std::uint8_t { Info, Warn, Error };

// The text stored in the level column: "info", "warn" or "error".
std::string_view as_str(LogLevel level);
// The level a stored text names; Info for any other text.
LogLevel log_level_from_str(std::string_view text);

struct LogRow {
    std::string at = {};
    LogLevel level = LogLevel::Info;
    std::string message = {};

    bool operator==(const LogRow&) const = default;
};

inline constexpr std::int64_t kLogRowsKept = 500;

// Appends a row stamped now and trims the table; never fails (a log write
// must not fail a sync).
void log(Connection& conn, LogLevel level, const std::string& message);
// At most `limit` rows, newest first.
Result<std::vector<LogRow>> recent_log(Connection& conn, std::int64_t limit);

}  // namespace velmora::sync::database
