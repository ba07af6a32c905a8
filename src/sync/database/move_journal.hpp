// Renames and moves made in the app since the last planning pass: the
// `local_moves` table of sync.db, replayed onto the entries before a scan.
#pragma once

#include <cstdint>

#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// Appends one journal row (from, to, now).
Status record_local_move(Connection& conn, const notes::paths::RelPath& from,
                         const notes::paths::RelPath& to);

// In one transaction: replays every journal row in order onto the entries
// (rows whose paths no longer parse are skipped), then empties the journal.
// Returns the number of rows read. On failure nothing changes.
Result<std::uint64_t> apply_local_moves(Connection& conn);

// Whether the journal holds any row not replayed yet.
Result<bool> has_local_moves(Connection& conn);

}  // namespace velmora::sync::database
