#include "sync/database/statement_cache.hpp"

#include <sqlite3.h>

#include <utility>

namespace velmora::sync::database {

Connection::StatementCache::Taken Connection::StatementCache::take(std::string_view sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
        if (kept_.size() >= kMaxKept) return {};
        it = kept_.emplace(std::string(sql), Slot{}).first;
    }
    Slot& slot = it->second;
    // Out already (a second live use of the text): this use's statement
    // is its own and is finalised after it.
    if (slot.out) return {};
    slot.out = true;
    return {std::exchange(slot.kept, nullptr), &slot};
}

void Connection::StatementCache::give_back(Slot* slot, sqlite3_stmt* stmt) {
    // A reset ends the statement's read, so that it holds no lock while kept.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (slot == nullptr) {
        sqlite3_finalize(stmt);
        return;
    }
    slot->kept = stmt;
    slot->out = false;
}

void Connection::StatementCache::clear() {
    for (auto& [sql, slot] : kept_)
        if (slot.kept != nullptr) sqlite3_finalize(slot.kept);
    kept_.clear();
}

}  // namespace velmora::sync::database
