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
    return query_one<RemoteItem>(conn, "SELECT * FROM remote_items WHERE id = ?1", row_to_remote_item, id);
}

Status upsert_remote_item(Connection& conn, const RemoteItem& item) {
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

Status delete_remote_item(Connection& conn, const std::string& id) {
    return execute(conn, "DELETE FROM remote_items WHERE id = ?1", id);
}

Result<std::vector<RemoteItem>> all_remote_items(Connection& conn) {
    return query_all<RemoteItem>(conn, "SELECT * FROM remote_items", row_to_remote_item);
}

Status clear_remote_items(Connection& conn) {
    return execute(conn, "DELETE FROM remote_items");
}

}  // namespace velmora::sync::database
