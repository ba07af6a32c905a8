#include "sync/database/remote_items.hpp"

namespace velmora::sync::database {

Result<RemoteItem> row_to_remote_item(const Statement& row) {
    RowReader r(row);
    RemoteItem item{
        .id = r.text("id"),
        .name = r.text("name"),
        .parent_id = r.opt_text("parent_id"),
        .is_folder = r.boolean("is_folder"),
        .mime = r.text("mime"),
        .md5 = r.opt_text("md5"),
        .size = r.opt_integer("size"),
        .version = r.opt_integer("version"),
        .modified = r.opt_text("modified"),
        .trashed = r.boolean("trashed"),
        .app_uid = r.opt_text("app_uid"),
        .device = r.opt_text("device"),
    };
    if (r.error()) return *r.error();
    return item;
}

Result<std::optional<RemoteItem>> remote_item(Connection& conn, const std::string& id) {
    auto stmt = Statement::prepare(conn, "SELECT * FROM remote_items WHERE id = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, id);
    return first_row<RemoteItem>(*stmt, row_to_remote_item);
}

Status upsert_remote_item(Connection& conn, const RemoteItem& item) {
    auto stmt = Statement::prepare(conn,
        "INSERT INTO remote_items(id,name,parent_id,is_folder,mime,md5,size,version,modified,"
        "trashed,app_uid,device) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)\n"
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name, parent_id=excluded.parent_id, "
        "is_folder=excluded.is_folder, mime=excluded.mime, md5=excluded.md5, "
        "size=excluded.size, version=excluded.version, modified=excluded.modified, "
        "trashed=excluded.trashed, app_uid=excluded.app_uid, device=excluded.device");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, item.id)
        .bind(2, item.name)
        .bind(3, item.parent_id)
        .bind(4, item.is_folder)
        .bind(5, item.mime)
        .bind(6, item.md5)
        .bind(7, item.size)
        .bind(8, item.version)
        .bind(9, item.modified)
        .bind(10, item.trashed)
        .bind(11, item.app_uid)
        .bind(12, item.device);
    return stmt->run();
}

Status delete_remote_item(Connection& conn, const std::string& id) {
    auto stmt = Statement::prepare(conn, "DELETE FROM remote_items WHERE id = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, id);
    return stmt->run();
}

Result<std::vector<RemoteItem>> all_remote_items(Connection& conn) {
    auto stmt = Statement::prepare(conn, "SELECT * FROM remote_items");
    if (!stmt) return std::move(stmt).error();
    return collect_rows<RemoteItem>(*stmt, row_to_remote_item);
}

Status clear_remote_items(Connection& conn) {
    auto stmt = Statement::prepare(conn, "DELETE FROM remote_items");
    if (!stmt) return std::move(stmt).error();
    return stmt->run();
}

}  // namespace velmora::sync::database
