// Drive operations started and not yet confirmed: the `pending_ops` table
// of sync.db. A row is written before the Drive request and deleted with
// the stored result, so an interrupted run can be finished by the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

struct PendingOp {
    std::string op_id = {};  // random UUID v4
    std::string kind = {};   // "create_file", "create_folder", "move", "trash", "update"
    std::string path = {};   // the note path the operation is about
    std::optional<std::string> remote_id = std::nullopt;  // known before the call (pre-generated for creates)
    std::optional<std::string> uid = std::nullopt;        // the entry involved
    std::int64_t attempts = 0;             // failed attempts so far
    std::optional<std::string> last_error = std::nullopt;
    // MD5 of the bytes being sent, for uploads: what Drive holds when the
    // request went through although its answer never came.
    std::optional<std::string> content_md5 = std::nullopt;

    bool operator==(const PendingOp&) const = default;
};

// Inserts the row, or replaces the row with the same id; stamps created_at.
Status insert_pending_op(Connection& conn, const PendingOp& op);
// Every row, oldest first.
Result<std::vector<PendingOp>> pending_ops(Connection& conn);
Status delete_pending_op(Connection& conn, const std::string& op_id);
// Counts one more failed attempt and keeps its text; a missing row is no error.
Status record_op_failure(Connection& conn, const std::string& op_id, const std::string& error);

}  // namespace velmora::sync::database
