#include "sync/database/statement_cache.hpp"

#include <sqlite3.h>

namespace velmora::sync::database {

sqlite3_stmt* Connection::StatementCache::take(std::string_view sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    kept_.erase(it);
    return stmt;
}

void Connection::StatementCache::give_back(std::string sql, sqlite3_stmt* stmt) {
    // A reset ends the statement's read, so that it holds no lock while kept.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (kept_.size() >= kMaxKept || !kept_.emplace(std::move(sql), stmt).second) sqlite3_finalize(stmt);
}

void Connection::StatementCache::clear() {
    for (auto& [sql, stmt] : kept_) sqlite3_finalize(stmt);
    kept_.clear();
}

}  // namespace velmora::sync::database
