#include "sync/database/pending_ops.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

Status insert_pending_op(Connection& conn, const PendingOp& op) {
    auto stmt = Statement::prepare(conn,
        "INSERT OR REPLACE INTO pending_ops(op_id, kind, path, remote_id, uid, attempts, last_error, created_at)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8)");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, op.op_id)
        .bind(2, op.kind)
        .bind(3, op.path)
        .bind(4, op.remote_id)
        .bind(5, op.uid)
        .bind(6, op.attempts)
        .bind(7, op.last_error)
        .bind(8, now_stamp());
    return stmt->run();
}

Result<std::vector<PendingOp>> pending_ops(Connection& conn) {
    auto stmt = Statement::prepare(conn,
        "SELECT op_id, kind, path, remote_id, uid, attempts, last_error FROM pending_ops ORDER BY created_at");
    if (!stmt) return std::move(stmt).error();
    return collect_rows<PendingOp>(*stmt, [](const Statement& row) -> Result<PendingOp> {
        RowReader r(row);
        PendingOp op{.op_id = r.text(0), .kind = r.text(1), .path = r.text(2),
                     .remote_id = r.opt_text(3), .uid = r.opt_text(4),
                     .attempts = r.integer(5), .last_error = r.opt_text(6)};
        if (r.error()) return *r.error();
        return op;
    });
}

Status delete_pending_op(Connection& conn, const std::string& op_id) {
    auto stmt = Statement::prepare(conn, "DELETE FROM pending_ops WHERE op_id = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, op_id);
    return stmt->run();
}

Status record_op_failure(Connection& conn, const std::string& op_id, const std::string& error) {
    auto stmt = Statement::prepare(conn,
        "UPDATE pending_ops SET attempts = attempts + 1, last_error = ?2 WHERE op_id = ?1");
    if (!stmt) return std::move(stmt).error();
    stmt->bind(1, op_id).bind(2, error);
    return stmt->run();
}

}  // namespace velmora::sync::database
