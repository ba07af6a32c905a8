// The sync.db file: opening it and bringing its schema to the current
// version.
#pragma once

#include <cstdint>
#include <filesystem>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

inline constexpr std::int64_t kSchemaVersion = 5;

// Opens (creating it and its folder when missing) the database at `path`:
// busy timeout 10 s, WAL journal, synchronous NORMAL, foreign keys on, and
// the schema migrated. Every call gives a connection of its own.
Result<Connection> open(const std::filesystem::path& path);

// Brings the schema to the current version in one transaction. A file of a
// newer version is refused and left untouched; a failed migration leaves
// the file as it was.
Status migrate(Connection& conn);

}  // namespace velmora::sync::database
