/*
 * Keeps a journal of started operations, converting each kind to text on writing and back on
 * reading. A row is inserted, may collect failures under its id, and is deleted by that same id.
 */
#include "sync/database/pending_ops.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

namespace {

// The kinds that reading can recognise. A new kind needs an entry here as well as a case in
// as_str, or its rows would read back as Unknown.
constexpr OpKind kWrittenKinds[] = {OpKind::CreateFile, OpKind::CreateFolder, OpKind::Move, OpKind::Trash,
                                    OpKind::Update};

}  // namespace

std::string_view as_str(OpKind kind) {
    switch (kind) {
        case OpKind::CreateFile: return "create_file";
        case OpKind::CreateFolder: return "create_folder";
        case OpKind::Move: return "move";
        case OpKind::Trash: return "trash";
        case OpKind::Update: return "update";
        case OpKind::Unknown: break;
    }
    return "unknown";
}

OpKind op_kind_from_str(std::string_view text) {
    // Searching through as_str keeps one spelling for both directions.
    for (OpKind kind : kWrittenKinds)
        if (as_str(kind) == text) return kind;
    return OpKind::Unknown;
}

Status insert_pending_op(Connection& conn, const PendingOp& op) {
    // Replacing a row also renews created_at and takes attempts and last_error from `op`, so a
    // repeated insert moves the operation to the end of the reading order.
    return execute(conn,
        "INSERT OR REPLACE INTO pending_ops(op_id, kind, path, remote_id, uid, attempts, last_error, created_at,\n"
        "content_md5) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)",
        op.op_id, as_str(op.kind), op.path, op.remote_id, op.uid, op.attempts, op.last_error, now_stamp(), op.content_md5);
}

Result<std::vector<PendingOp>> pending_ops(Connection& conn) {
    return query_all<PendingOp>(conn,
        "SELECT op_id, kind, path, remote_id, uid, attempts, last_error, content_md5 FROM pending_ops\n"
        "ORDER BY created_at",
        [](const Statement& row) -> Result<PendingOp> {
        RowReader r(row);
        PendingOp op{.op_id = r.text(0), .kind = op_kind_from_str(r.text(1)), .path = r.text(2),
                     .remote_id = r.opt_text(3), .uid = r.opt_text(4),
                     .attempts = r.integer(5), .last_error = r.opt_text(6),
                     .content_md5 = r.opt_text(7)};
        if (r.error()) return *r.error();
        return op;
    });
}

Status delete_pending_op(Connection& conn, const std::string& op_id) {
    return execute(conn, "DELETE FROM pending_ops WHERE op_id = ?1", op_id);
}

Status record_op_failure(Connection& conn, const std::string& op_id, const std::string& error) {
    // The count is raised inside the statement, so no earlier read is needed: 2 becomes 3 whatever
    // the caller's copy says.
    return execute(conn, "UPDATE pending_ops SET attempts = attempts + 1, last_error = ?2 WHERE op_id = ?1",
                   op_id, error);
}

}  // namespace velmora::sync::database
