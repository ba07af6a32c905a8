// Conflicts that the sync settled by keeping both versions, until the user
// marks them resolved: the `conflicts` table of sync.db.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// One unresolved conflicts row.
struct ConflictRecord {
    std::int64_t id = 0;
    std::string kind = {};  // "edit_edit", "delete_local_edit_remote", ...
    std::string path = {};  // the note concerned
    std::optional<std::string> copy_path = std::nullopt;  // the conflict copy, when one was written
    std::optional<std::string> detail = std::nullopt;     // the user-facing explanation
    std::optional<std::string> device = std::nullopt;     // the other device's label, when known
    std::string created_at = {};

    bool operator==(const ConflictRecord&) const = default;
};

Status add_conflict(Connection& conn, const std::string& kind, const notes::paths::RelPath& path,
                    const std::optional<notes::paths::RelPath>& copy_path,
                    const std::string& detail, const std::optional<std::string>& device);
// The row of a conflict copy whose note is not known on this device (its
// Drive file names a note never seen here): the note's path is left empty,
// so the copy is paired with no note, whatever its name says.
Status add_copy_without_note(Connection& conn, const std::string& kind, const notes::paths::RelPath& copy_path,
                             const std::string& detail, const std::optional<std::string>& device);
// The unresolved rows, newest first.
Result<std::vector<ConflictRecord>> open_conflicts(Connection& conn);
// Marks the row resolved now; an id without a row changes nothing.
Status resolve_conflict(Connection& conn, std::int64_t id);

// The paths of `row` after the item at `from` (a note or a folder) moved to
// `to`: its note and its copy, each when at or below `from` (letter case
// ignored). None when neither moves.
std::optional<ConflictRecord> rebased_row(const ConflictRecord& row, const notes::paths::RelPath& from,
                                          const notes::paths::RelPath& to);
// Stores the note and copy paths of an open row.
Status set_conflict_paths(Connection& conn, const ConflictRecord& row);
// Every open row follows the move of the item at `from` to `to`, in its
// note path and in its copy path. Returns the number of rows changed.
Result<std::uint64_t> rebase_conflict_paths(Connection& conn, const notes::paths::RelPath& from,
                                            const notes::paths::RelPath& to);

}  // namespace velmora::sync::database
