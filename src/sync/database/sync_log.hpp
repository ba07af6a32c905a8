// The sync's own log, shown in the sync panel: the `sync_log` table of
// sync.db, trimmed to the newest 500 rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

struct LogRow {
    std::string at = {};
    std::string level = {};  // "info", "warn" or "error"
    std::string message = {};

    bool operator==(const LogRow&) const = default;
};

inline constexpr std::int64_t kLogRowsKept = 500;

// Appends a row stamped now and trims the table; never fails (a log write
// must not fail a sync).
void log(Connection& conn, const std::string& level, const std::string& message);
// At most `limit` rows, newest first.
Result<std::vector<LogRow>> recent_log(Connection& conn, std::int64_t limit);

}  // namespace velmora::sync::database
