// The pages of sync.db that a connection keeps in memory while a pass acts.
//
// A pass's creations insert rows whose keys (uids, Drive ids) fall all over
// their indexes; once the tables outgrow SQLite's default cache of about
// 2 MB, nearly every insert reads its index page back from the files. While
// a pass acts the connection keeps up to kPassCachePages; at the end the
// cache is cut back to what it was and the pages it holds are freed.
#pragma once

#include <optional>

#include "sync/database/connection.hpp"

namespace velmora::sync::database {

// Pages (of 4 KB) kept while a pass acts: 32 MB.
inline constexpr int kPassCachePages = 8192;

// Raises the page cache of `conn` from its making to its end, which sets
// it back and frees the pages kept. A failed pragma leaves the cache as it
// was: that costs time, never data, so it is not an error.
class PassPageCache {
public:
    explicit PassPageCache(Connection& conn);
    ~PassPageCache();
    PassPageCache(const PassPageCache&) = delete;
    PassPageCache& operator=(const PassPageCache&) = delete;

private:
    Connection& conn_;
    std::optional<long long> before_;  // the cache_size value it had
};

}  // namespace velmora::sync::database
