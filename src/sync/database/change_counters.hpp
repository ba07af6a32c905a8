// Whether sync.db changed between two moments, as one connection can tell
// without reading any table: commits made by other connections (SQLite's
// data version) and rows this connection changed itself.
#pragma once

#include <cstdint>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// SQLite's data version of the file as `conn` sees it: two readings differ
// when another connection committed in between; this connection's own
// commits leave it as it is.
Result<std::int64_t> data_version(Connection& conn);

// Rows inserted, updated or deleted through `conn` since it was opened.
std::int64_t rows_changed(const Connection& conn);

}  // namespace velmora::sync::database
