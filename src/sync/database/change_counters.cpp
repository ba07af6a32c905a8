/*
 * Reads two SQLite counters that mean something only when compared with an earlier reading from
 * the same connection.
 */
#include "sync/database/change_counters.hpp"

#include <sqlite3.h>

namespace velmora::sync::database {

Result<std::int64_t> data_version(Connection& conn) {
    auto version = query_one<std::int64_t>(conn, "PRAGMA data_version",
                                           [](const Statement& row) { return row.integer(0); });
    if (!version) return std::move(version).error();
    // The query can succeed and still give no row, hence the second check before the double
    // dereference.
    if (!*version) return Error("PRAGMA data_version returned no row");
    return **version;
}

std::int64_t rows_changed(const Connection& conn) {
    return static_cast<std::int64_t>(sqlite3_total_changes64(conn.handle()));
}

}  // namespace velmora::sync::database
