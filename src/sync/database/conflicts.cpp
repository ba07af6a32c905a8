#include "sync/database/conflicts.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

Status add_conflict(Connection& conn, const std::string& kind, const notes::paths::RelPath& path,
                    const std::optional<notes::paths::RelPath>& copy_path,
                    const std::string& detail, const std::optional<std::string>& device) {
    auto stmt = Statement::prepare(conn,
        "INSERT INTO conflicts(kind, path, copy_path, detail, device, created_at) VALUES (?1,?2,?3,?4,?5,?6)");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, kind).bind(2, path.str());
    if (copy_path) {
        stmt->bind(3, copy_path->str());
    } else {
        stmt->bind_null(3);
    }
    stmt->bind(4, detail).bind(5, device).bind(6, now_stamp());
    return stmt->run();
}

Result<std::vector<ConflictRecord>> open_conflicts(Connection& conn) {
    auto stmt = Statement::prepare(conn,
        "SELECT id, kind, path, copy_path, detail, device, created_at FROM conflicts\n"
        "         WHERE resolved_at IS NULL ORDER BY id DESC");
    if (!stmt) return std::move(stmt).error();
    return collect_rows<ConflictRecord>(*stmt, [](const Statement& row) -> Result<ConflictRecord> {
        RowReader r(row);
        ConflictRecord c{.id = r.integer(0), .kind = r.text(1), .path = r.text(2),
                         .copy_path = r.opt_text(3), .detail = r.opt_text(4),
                         .device = r.opt_text(5), .created_at = r.text(6)};
        if (r.error()) return *r.error();
        return c;
    });
}

Status resolve_conflict(Connection& conn, std::int64_t id) {
    auto stmt = Statement::prepare(conn, "UPDATE conflicts SET resolved_at = ?2 WHERE id = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, id).bind(2, now_stamp());
    return stmt->run();
}

}  // namespace velmora::sync::database
