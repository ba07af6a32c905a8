// Drive operations started and not yet confirmed: the `pending_ops` table
// of sync.db. A row is written before the Drive request and deleted with
// the stored result, so an interrupted run can be finished by the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// What was started. The column holds the kind's text (as_str); only this
// file turns one into the other.
enum class OpKind : std::uint8_t {
    CreateFile,    // "create_file"
    CreateFolder,  // "create_folder"
    Move,          // "move"
    Trash,         // "trash"
    Update,        // "update"
    // A text this version never writes (a row left by a newer version, or
    // damage): read so the start-of-run recovery can drop it, never written.
    Unknown,
};

// The text stored in the kind column ("create_file", ...); "unknown" for Unknown.
std::string_view as_str(OpKind kind);
// The kind a stored text names; Unknown for any other text.
OpKind op_kind_from_str(std::string_view text);

struct PendingOp {
    std::string op_id = {};  // random UUID v4
    OpKind kind = OpKind::Unknown;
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
