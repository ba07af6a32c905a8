#include "sync/database/change_counters.hpp"

#include <sqlite3.h>

namespace velmora::sync::database {

Result<std::int64_t> data_version(Connection& conn) {
    auto stmt = Statement::prepare(conn, "PRAGMA data_version");
    if (!stmt) return std::move(stmt).error();
    auto row = stmt->step();
    if (!row) return std::move(row).error();
    if (!*row) return Error("PRAGMA data_version returned no row");
    return stmt->integer(0);
}

std::int64_t rows_changed(const Connection& conn) {
    return static_cast<std::int64_t>(sqlite3_total_changes64(conn.handle()));
}

}  // namespace velmora::sync::database
