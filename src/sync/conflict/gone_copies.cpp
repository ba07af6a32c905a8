/*
 * Loads the whole list of open rows first, then checks each row's copy on disk and resolves those
 * whose copy has gone, stopping at the first failed update.
 */
#include "sync/conflict/gone_copies.hpp"

#include "sync/conflict/copies.hpp"
#include "sync/database/conflicts.hpp"

namespace velmora::sync::conflict {

Status resolve_gone_copies(database::Connection& conn, const std::filesystem::path& notes_dir) {
    auto rows = database::open_conflicts(conn);
    if (!rows) return std::move(rows).error();
    for (const auto& row : *rows) {
        if (!copy_is_gone(row, notes_dir)) continue;
        if (auto st = database::resolve_conflict(conn, row.id); !st) return st;
    }
    return {};
}

}  // namespace velmora::sync::conflict
