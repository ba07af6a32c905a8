/*
 * Moves RemoteItem records between memory and the remote_items table. Both column lists name
 * twelve places in the same order, so fill_remote_item decodes rows of either by position, and the
 * planning queries may add a rowid as a thirteenth. Reads gather a vector or hand items over one
 * by one. The code here opens no transaction of its own, so a caller that needs several changes to
 * land together must hold one.
 */
#include "sync/database/remote_items.hpp"

// The columns of a remote item, in the order `row_to_remote_item` reads them.
#define VELM_REMOTE_ITEM_COLUMNS \
    "id, name, parent_id, is_folder, mime, md5, size, version, modified, trashed, app_uid, device"
// The same places with NULL for the columns a plan never reads.
#define VELM_PLANNING_ITEM_COLUMNS \
    "id, name, parent_id, is_folder, mime, md5, size, version, NULL, trashed, NULL, NULL"

namespace velmora::sync::database {

Result<RemoteItem> row_to_remote_item(const Statement& row) {
    RemoteItem item;
    if (auto st = fill_remote_item(row, item); !st) return std::move(st).error();
    return item;
}

Status fill_remote_item(const Statement& row, RemoteItem& item) {
    RowReader r(row);
    // These positions are tied to both column lists; a new column also shifts the rowid index in
    // row_to_numbered_item.
    item.id = r.text(0);
    item.name = r.text(1);
    item.parent_id = r.opt_text(2);
    item.is_folder = r.boolean(3);
    item.mime = r.text(4);
    item.md5 = r.opt_text(5);
    item.size = r.opt_integer(6);
    item.version = r.opt_integer(7);
    // Planning rows hold NULL at 8, 10 and 11, so these three must stay optional reads.
    item.modified = r.opt_text(8);
    item.trashed = r.boolean(9);
    item.app_uid = r.opt_text(10);
    item.device = r.opt_text(11);
    // Errors are checked once, after the last column, so on failure the item may be partly filled
    // and must be dropped.
    if (r.error()) return *r.error();
    return {};
}

Result<std::optional<RemoteItem>> remote_item(Connection& conn, const std::string& id) {
    return query_one<RemoteItem>(conn, "SELECT " VELM_REMOTE_ITEM_COLUMNS " FROM remote_items WHERE id = ?1",
                                 row_to_remote_item, id);
}

Status upsert_remote_item(Connection& conn, const RemoteItem& item) {
    // DO UPDATE keeps the existing row and its rowid, whereas INSERT OR REPLACE would give it a
    // new one and so change its place in table-scan order.
    return execute(conn,
        "INSERT INTO remote_items(id,name,parent_id,is_folder,mime,md5,size,version,modified,"
        "trashed,app_uid,device) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name, parent_id=excluded.parent_id, "
        "is_folder=excluded.is_folder, mime=excluded.mime, md5=excluded.md5, "
        "size=excluded.size, version=excluded.version, modified=excluded.modified, "
        "trashed=excluded.trashed, app_uid=excluded.app_uid, device=excluded.device",
        item.id, item.name, item.parent_id, item.is_folder, item.mime, item.md5, item.size,
        item.version, item.modified, item.trashed, item.app_uid, item.device);
}

// Children of a deleted folder keep their parent_id, which then names no row. An id without a row
// is no error.
Status delete_remote_item(Connection& conn, const std::string& id) {
    return execute(conn, "DELETE FROM remote_items WHERE id = ?1", id);
}

Result<std::vector<RemoteItem>> all_remote_items(Connection& conn) {
    return read_table_in_place<RemoteItem>(conn, "remote_items", VELM_REMOTE_ITEM_COLUMNS, fill_remote_item);
}

Result<std::size_t> count_remote_items(Connection& conn) { return count_rows(conn, "remote_items"); }

Status for_each_remote_item_for_planning(Connection& conn, const std::function<void(RemoteItem&&)>& take) {
    auto stmt = Statement::prepare(conn, "SELECT " VELM_PLANNING_ITEM_COLUMNS " FROM remote_items");
    if (!stmt) return std::move(stmt).error();
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::move(more).error();
        if (!*more) return {};
        RemoteItem item;
        // A failure here ends the scan, but items already handed to take are not called back.
        if (auto st = fill_remote_item(*stmt, item); !st) return st;
        // The select is still open while take runs, so changes take makes to remote_items may or
        // may not show in later rows.
        take(std::move(item));
    }
}

namespace {

Result<NumberedRemoteItem> row_to_numbered_item(const Statement& row) {
    NumberedRemoteItem out;
    if (auto st = fill_remote_item(row, out.item); !st) return std::move(st).error();
    // The twelve item columns fill 0 to 11, so the rowid follows at 12.
    auto rowid = row.integer(12);
    if (!rowid) return std::move(rowid).error();
    out.rowid = *rowid;
    return out;
}

}  // namespace

// For a file C in folder B in folder A, the walk collects C, B, A and A's parent id; if that last
// one has no row, the outer select drops it. The rows come in no promised order, not child before
// parent.
Result<std::vector<NumberedRemoteItem>> planning_items_up_from(Connection& conn, const std::string& id) {
    // UNION (not UNION ALL) ends the walk on a cycle of parents.
    return query_all<NumberedRemoteItem>(
        conn,
        "WITH RECURSIVE up(id) AS (SELECT ?1 UNION SELECT r.parent_id FROM remote_items r JOIN up ON r.id = up.id "
        "WHERE r.parent_id IS NOT NULL) "
        "SELECT " VELM_PLANNING_ITEM_COLUMNS ", rowid FROM remote_items WHERE id IN (SELECT id FROM up)",
        row_to_numbered_item, id);
}

Result<std::vector<NumberedRemoteItem>> planning_items_in(Connection& conn, const std::string& parent_id) {
    return query_all<NumberedRemoteItem>(
        conn, "SELECT " VELM_PLANNING_ITEM_COLUMNS ", rowid FROM remote_items WHERE parent_id = ?1",
        row_to_numbered_item, parent_id);
}

// An emptied table numbers its rows afresh, so rowids read before this call no longer identify
// anything.
Status clear_remote_items(Connection& conn) {
    return execute(conn, "DELETE FROM remote_items");
}

}  // namespace velmora::sync::database
