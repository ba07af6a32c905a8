// Deletions that the sync carried out, kept for a while: the `tombstones`
// table of sync.db.
#pragma once

#include <cstdint>
#include <string>

#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// Origins written by the sync.
inline constexpr const char* kOriginLocalDelete = "local-delete";
inline constexpr const char* kOriginRemoteDelete = "remote-delete";

// Records (or re-records) the deletion of a Drive item now.
Status add_tombstone(Connection& conn, const std::string& remote_id,
                     const notes::paths::RelPath& path, const std::string& origin);
// Deletes the tombstones stamped more than `days` days ago; `days` must be
// between 0 and about 100 million (a span of 64-bit milliseconds).
Status prune_tombstones(Connection& conn, std::int64_t days);

}  // namespace velmora::sync::database
