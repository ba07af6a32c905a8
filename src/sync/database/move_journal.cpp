#include "sync/database/move_journal.hpp"

#include <string>
#include <vector>

#include "sync/database/entries.hpp"
#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

using notes::paths::RelPath;

Status record_local_move(Connection& conn, const RelPath& from, const RelPath& to) {
    return execute(conn, "INSERT INTO local_moves(from_path, to_path, at) VALUES (?1, ?2, ?3)", from.str(),
                   to.str(), now_stamp());
}

Result<std::uint64_t> apply_local_moves(Connection& conn) {
    // The journal is read and then written in the same transaction while the
    // note store may append to it from another connection: taking the write
    // lock first makes a concurrent append wait instead of failing the replay.
    return in_transaction(conn, TxMode::Immediate, [&]() -> Result<std::uint64_t> {
        struct Move {
            std::string from;
            std::string to;
        };
        // Read in full (the statement finished) before any update.
        auto moves = query_all<Move>(conn, "SELECT seq, from_path, to_path FROM local_moves ORDER BY seq",
                                     [](const Statement& row) -> Result<Move> {
                                         RowReader r(row);
                                         (void)r.integer(0);
                                         Move m{.from = r.text(1), .to = r.text(2)};
                                         if (r.error()) return *r.error();
                                         return m;
                                     });
        if (!moves) return std::move(moves).error();
        for (const auto& m : *moves) {
            auto from = RelPath::from_stored(m.from);
            auto to = RelPath::from_stored(m.to);
            if (!from || !to) continue;
            if (auto n = rebase_local_paths(conn, *from, *to); !n) return std::move(n).error();
        }
        if (auto st = conn.exec("DELETE FROM local_moves"); !st) return std::move(st).error();
        return static_cast<std::uint64_t>(moves->size());
    });
}

Result<bool> has_local_moves(Connection& conn) {
    auto found = query_one<std::int64_t>(conn, "SELECT 1 FROM local_moves LIMIT 1",
                                         [](const Statement& row) { return row.integer(0); });
    if (!found) return std::move(found).error();
    return found->has_value();
}

}  // namespace velmora::sync::database
