/*
 * Keeps conflicts as rows that start open and are closed by a time stamp in resolved_at, not
 * deleted. Both ways of adding a row share one insert. When a note or folder moves, the open rows
 * are read, their paths are recomputed in memory, and only the rows that changed are written back.
 */
#include "sync/database/conflicts.hpp"

#include "sync/database/time_stamp.hpp"

namespace velmora::sync::database {

namespace {

// Leaves resolved_at out of the insert; open_conflicts treats a row as open while that column is
// NULL. A missing copy or device is stored as NULL.
Status insert_row(Connection& conn, const std::string& kind, const std::string& path,
                  const std::optional<std::string>& copy, const std::string& detail,
                  const std::optional<std::string>& device) {
    return execute(conn,
                   "INSERT INTO conflicts(kind, path, copy_path, detail, device, created_at) VALUES (?1,?2,?3,?4,?5,?6)",
                   kind, path, copy, detail, device, now_stamp());
}

}  // namespace

Status add_conflict(Connection& conn, const std::string& kind, const notes::paths::RelPath& path,
                    const std::optional<notes::paths::RelPath>& copy_path,
                    const std::string& detail, const std::optional<std::string>& device) {
    const std::optional<std::string> copy = copy_path ? std::optional(copy_path->str()) : std::nullopt;
    return insert_row(conn, kind, path.str(), copy, detail, device);
}

Status add_copy_without_note(Connection& conn, const std::string& kind, const notes::paths::RelPath& copy_path,
                             const std::string& detail, const std::optional<std::string>& device) {
    // The path is stored as empty text and not as NULL, since open_conflicts reads that column as
    // plain text.
    return insert_row(conn, kind, std::string(), copy_path.str(), detail, device);
}

// The order matters to callers: pairing copies with notes keeps the first row it meets for a copy
// path, which has to be the newest.
Result<std::vector<ConflictRecord>> open_conflicts(Connection& conn) {
    return query_all<ConflictRecord>(conn,
        "SELECT id, kind, path, copy_path, detail, device, created_at FROM conflicts\n"
        "         WHERE resolved_at IS NULL ORDER BY id DESC",
        [](const Statement& row) -> Result<ConflictRecord> {
        // The column numbers follow the SELECT list, so the two must change together. Read errors
        // are checked once, after all the fields have been read.
        RowReader r(row);
        ConflictRecord c{.id = r.integer(0), .kind = r.text(1), .path = r.text(2),
                         .copy_path = r.opt_text(3), .detail = r.opt_text(4),
                         .device = r.opt_text(5), .created_at = r.text(6)};
        if (r.error()) return *r.error();
        return c;
    });
}

Status resolve_conflict(Connection& conn, std::int64_t id) {
    return execute(conn, "UPDATE conflicts SET resolved_at = ?2 WHERE id = ?1", id, now_stamp());
}

// Note and copy are followed separately, so one may move while the other stays. Moving "work" to
// "old/work" turns "work/a.md" into "old/work/a.md" and leaves a copy outside "work" alone.
std::optional<ConflictRecord> rebased_row(const ConflictRecord& row, const notes::paths::RelPath& from,
                                          const notes::paths::RelPath& to) {
    // A stored text that no longer parses stays as it is.
    auto follow = [&](const std::string& text) -> std::optional<std::string> {
        auto path = notes::paths::RelPath::from_stored(text);
        if (!path) return std::nullopt;
        auto moved = path->rebase(from, to);
        // A move that yields the same text counts as no change, which spares a write and keeps the
        // row out of the count.
        if (!moved || moved->str() == text) return std::nullopt;
        return moved->str();
    };
    ConflictRecord out = row;
    bool changed = false;
    if (auto note = follow(row.path)) out.path = std::move(*note), changed = true;
    if (row.copy_path)
        if (auto copy = follow(*row.copy_path)) out.copy_path = std::move(*copy), changed = true;
    if (!changed) return std::nullopt;
    return out;
}

// Writes both columns, so `row` must carry the full pair: an absent copy_path replaces the stored
// one with NULL.
Status set_conflict_paths(Connection& conn, const ConflictRecord& row) {
    return execute(conn, "UPDATE conflicts SET path = ?2, copy_path = ?3 WHERE id = ?1", row.id, row.path,
                   row.copy_path);
}

// The rows are all in memory before the first update, so no query is still reading the table while
// it changes. An error returns at once without undoing the updates already made; a caller that
// needs all or nothing must hold a transaction.
Result<std::uint64_t> rebase_conflict_paths(Connection& conn, const notes::paths::RelPath& from,
                                            const notes::paths::RelPath& to) {
    auto rows = open_conflicts(conn);
    if (!rows) return std::move(rows).error();
    std::uint64_t changed = 0;
    for (const auto& row : *rows) {
        auto moved = rebased_row(row, from, to);
        if (!moved) continue;
        if (auto st = set_conflict_paths(conn, *moved); !st) return std::move(st).error();
        ++changed;
    }
    return changed;
}

}  // namespace velmora::sync::database
