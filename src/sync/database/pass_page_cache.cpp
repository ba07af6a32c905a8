#include "sync/database/pass_page_cache.hpp"

#include <sqlite3.h>

#include <string>

namespace velmora::sync::database {

PassPageCache::PassPageCache(Connection& conn) : conn_(conn) {
    if (!conn_.is_open()) return;
    auto size = query_one<std::int64_t>(conn_, "PRAGMA cache_size", [](const Statement& row) { return row.integer(0); });
    if (!size || !*size) return;
    const std::string raise = "PRAGMA cache_size = " + std::to_string(kPassCachePages);
    if (conn_.exec(raise.c_str())) before_ = **size;
}

PassPageCache::~PassPageCache() {
    if (!before_ || !conn_.is_open()) return;
    const std::string restore = "PRAGMA cache_size = " + std::to_string(*before_);
    (void)conn_.exec(restore.c_str());
    // The pages still kept are freed too: a run that ends here leaves no
    // more of the cache behind than one that never raised it.
    (void)sqlite3_db_release_memory(conn_.handle());
}

}  // namespace velmora::sync::database
