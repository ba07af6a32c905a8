#include "sync/database/move_journal.hpp"

#include <string>
#include <vector>

#include "sync/database/entries.hpp"
#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

using notes::paths::RelPath;

Status record_local_move(Connection& conn, const RelPath& from, const RelPath& to) {
    auto stmt = Statement::prepare(conn,
        "INSERT INTO local_moves(from_path, to_path, at) VALUES (?1, ?2, ?3)");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, from.str()).bind(2, to.str()).bind(3, now_stamp());
    return stmt->run();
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
        std::vector<Move> moves;
        {
            auto stmt = Statement::prepare(conn, "SELECT seq, from_path, to_path FROM local_moves ORDER BY seq");
            if (!stmt) return std::move(stmt).error();
            auto rows = collect_rows<Move>(*stmt, [](const Statement& row) -> Result<Move> {
                RowReader r(row);
                (void)r.integer(0);
                Move m{.from = r.text(1), .to = r.text(2)};
                if (r.error()) return *r.error();
                return m;
            });
            if (!rows) return std::move(rows).error();
            moves = std::move(*rows);
        }
        for (const auto& m : moves) {
            auto from = RelPath::parse(m.from);
            auto to = RelPath::parse(m.to);
            if (!from || !to) continue;
            if (auto n = rebase_local_paths(conn, *from, *to); !n) return std::move(n).error();
        }
        if (auto st = conn.exec("DELETE FROM local_moves"); !st) return std::move(st).error();
        return static_cast<std::uint64_t>(moves.size());
    });
}

}  // namespace velmora::sync::database
