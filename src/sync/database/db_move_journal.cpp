#include "sync/database/db_move_journal.hpp"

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
    if (auto st = record_local_move(conn_, from, to); !st) {
        log::get("velmora::sync::database")
            ->warn("failed to journal move {} -> {}: {}", from, to, st.error().full());
    }
}

}  // namespace velmora::sync::database
