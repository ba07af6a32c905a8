// The digests of local files from the latest scan, so that unchanged files
// are not hashed again: the `local_cache` table of sync.db.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// The digests of one file with the size and modification time at which
// they were computed; kept under the file's path text.
struct CachedHash {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string sha256 = {};  // lower-case hex
    std::string md5 = {};     // lower-case hex

    bool operator==(const CachedHash&) const = default;
};

using LocalCache = std::unordered_map<std::string, CachedHash>;

// Every cached row, keyed by path text.
Result<LocalCache> load_local_cache(Connection& conn);

// Replaces the whole cache with `rows` (path text, digests), inside the
// caller's open transaction; the caller commits.
Status replace_local_cache(Transaction& tx,
                           const std::vector<std::pair<std::string, CachedHash>>& rows);

// Brings the cache from `old` (what load_local_cache read, still the
// table's content) to `rows`, as replace_local_cache would, writing only
// the rows that changed: vanished paths are deleted, new and changed ones
// written. Inside the caller's open transaction; the caller commits.
Status update_local_cache(Transaction& tx, const LocalCache& old,
                          const std::vector<std::pair<std::string, CachedHash>>& rows);

// Removes the rows of the paths `gone`, then writes `rows` (a rescan's new
// and changed files), inside the caller's open transaction; the caller
// commits. Other rows stay as they are.
Status patch_local_cache(Transaction& tx, const std::vector<std::string>& gone,
                         const std::vector<std::pair<std::string, CachedHash>>& rows);

}  // namespace velmora::sync::database
