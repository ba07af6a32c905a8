#include "sync/database/db_move_journal.hpp"

#include "sync/database/conflicts.hpp"
#include "sync/database/move_journal.hpp"
#include "sync/database/schema.hpp"
#include "utils/log.hpp"

namespace velmora::sync::database {

Result<std::unique_ptr<DbMoveJournal>> DbMoveJournal::open(const std::filesystem::path& path) {
    auto conn = database::open(path);
    if (!conn) return std::move(conn).error();
    return std::make_unique<DbMoveJournal>(std::move(*conn));
}

void DbMoveJournal::record_move(const notes::paths::RelPath& from, const notes::paths::RelPath& to) {
    std::lock_guard lock(mu_);
    // The open conflicts rows follow at once, while the caller still holds
    // the I/O lock: nothing may look for a moved copy at its old place.
    auto st = in_transaction(conn_, TxMode::Immediate, [&]() -> Status {
        if (auto journaled = record_local_move(conn_, from, to); !journaled) return journaled;
        if (auto rebased = rebase_conflict_paths(conn_, from, to); !rebased) return std::move(rebased).error();
        return {};
    });
    if (!st) {
        log::get("velmora::sync::database")
            ->warn("failed to journal move {} -> {}: {}", from, to, st.error().full());
    }
}

}  // namespace velmora::sync::database
