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

// One SQL text's place in the cache: the statement kept for it, if any, and
// whether a use of the text holds the place's statement now. Places live as
// long as the cache's contents (until clear) and never move, so that a
// statement goes back to its place without looking its text up again.
struct Connection::KeptSlot {
    sqlite3_stmt* kept = nullptr;
    bool out = false;
};

class Connection::StatementCache {
public:
    using Slot = KeptSlot;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    struct Taken {
        sqlite3_stmt* stmt = nullptr;  // the kept statement, now the caller's; null: prepare one
        Slot* slot = nullptr;          // where it goes back; null: it is finalised instead
    };
    // What the cache holds for `sql`. The text gets a place at its first
    // take while there is room; a second live use of one text gets none.
    Taken take(std::string_view sql);

    // Keeps `stmt`, reset and without bindings, in the place it was taken
    // from for the next take of its text; finalises it when it has none.
    void give_back(Slot* slot, sqlite3_stmt* stmt);
    // The statement taken from `slot` could not be prepared: the place is
    // free again.
    static void abandon(Slot* slot) {
        if (slot != nullptr) slot->out = false;
    }

    // Finalises every kept statement and drops every place.
    void clear();

private:
    // Far more than the distinct statements this module holds.
    static constexpr std::size_t kMaxKept = 256;

    std::unordered_map<std::string, Slot, utils::TextHash, std::equal_to<>> kept_;
};

}  // namespace velmora::sync::database
