// The statements a connection keeps between uses, by SQL text (see
// connection.hpp). One thread at a time, like its connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sync/database/connection.hpp"
#include "utils/text_hash.hpp"

namespace velmora::sync::database {

class Connection::StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // A kept statement for `sql`, now the caller's, or null.
    sqlite3_stmt* take(std::string_view sql);

    // Keeps `stmt`, reset and without bindings, for the next take of `sql`;
    // finalises it when one is kept for that text already or the cache is
    // full.
    void give_back(std::string sql, sqlite3_stmt* stmt);

    // Finalises every kept statement.
    void clear();

private:
    // Far more than the distinct statements this module holds.
    static constexpr std::size_t kMaxKept = 256;

    std::unordered_map<std::string, sqlite3_stmt*, utils::TextHash, std::equal_to<>> kept_;
};

}  // namespace velmora::sync::database
