// sync.db rows for action-body tests: entries and Drive mirror rows to
// start from, and readers of the bookkeeping tables an action leaves.
#pragma once

#include <string>
#include <vector>

#include "sync/database/conflicts.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/engine/engine_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {

// An entry synced at `path`; a file entry carries the SHA-256 of `bytes`.
inline database::Entry synced_entry(const std::string& uid, const std::string& remote_id, std::string_view path,
                                    const std::string& parent_id, database::EntryKind kind = database::EntryKind::File,
                                    std::string_view bytes = "") {
    // No device, version or clock value is taken from the caller, so two calls with the same
    // arguments build equal entries and a test can compare a row read back with a fresh one.
    database::Entry e{.uid = uid, .kind = kind, .local_path = rp(path), .remote_id = remote_id};
    e.base_parent_id = parent_id;
    e.base_name = std::string(rp(path).file_name());
    // A folder keeps the hash and size fields at their defaults. A file given no `bytes` still
    // gets a base: the hashes of empty input and size 0.
    if (kind == database::EntryKind::File) {
        const auto h = utils::hash_bytes(bytes);
        e.base_sha256 = h.sha256;
        e.base_md5 = h.md5;
        e.base_size = static_cast<std::int64_t>(h.size);
    }
    e.remote_version = 3;
    e.remote_modified = "2026-01-01T00:00:00.000Z";
    e.last_synced_at = "2026-01-01T00:00:00Z";
    return e;
}

// The fields not set here, such as md5, version and trashed, keep their defaults, so a test that
// depends on one sets it on the returned item before storing it. An absent `parent` gives a row
// without a parent.
inline database::RemoteItem mirror_row(const std::string& id, const std::string& name,
                                       std::optional<std::string> parent, bool folder = false,
                                       std::optional<std::string> device = std::nullopt) {
    database::RemoteItem item;
    item.id = id;
    item.name = name;
    item.parent_id = std::move(parent);
    item.is_folder = folder;
    item.mime = folder ? "application/vnd.google-apps.folder" : "text/plain";
    item.device = std::move(device);
    return item;
}

// Without `path` the action points at the entry's own place. A given `path` replaces just that;
// uid, remote id and the folder flag still come from the entry.
inline planner::Action action_for(planner::ActionKind kind, const database::Entry& entry,
                                  std::optional<std::string_view> path = std::nullopt,
                                  std::optional<planner::ConflictKind> note = std::nullopt) {
    return planner::Action{.path = path ? rp(*path) : entry.local_path,
                           .uid = entry.uid,
                           .remote_id = entry.remote_id,
                           .is_folder = entry.kind == database::EntryKind::Folder,
                           .conflict = note,
                           .kind = kind};
}

// The defaulted equality lets a test compare a whole list of rows at once, and the stream operator
// makes gtest print the rows readably when they differ.
struct TombstoneRow {
    std::string remote_id, path, origin;
    bool operator==(const TombstoneRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TombstoneRow& t) {
    return os << "{" << t.remote_id << ", " << t.path << ", " << t.origin << "}";
}

// Sorting by remote_id makes the result independent of the order in which the rows were written.
inline std::vector<TombstoneRow> tombstones(database::Connection& db) {
    std::vector<TombstoneRow> rows;
    auto stmt = database::Statement::prepare(db, "SELECT remote_id, path, origin FROM tombstones ORDER BY remote_id");
    EXPECT_TRUE(stmt);
    // EXPECT with an explicit return is needed because ASSERT macros work only in functions that
    // return void.
    if (!stmt) return rows;
    while (true) {
        auto more = stmt->step();
        EXPECT_TRUE(more);
        // Two ends share this exit: a failed step, already reported by the EXPECT above, and a
        // good step that holds false because no row is left.
        if (!more || !*more) break;
        rows.push_back({*stmt->text(0), *stmt->text(1), *stmt->text(2)});
    }
    return rows;
}

// A failed read marks the test as failed and yields an empty list, so a caller that expects no
// rows can't pass because of it.
inline std::vector<database::PendingOp> pending(database::Connection& db) {
    auto rows = database::pending_ops(db);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<database::PendingOp>{};
}

inline std::vector<database::ConflictRecord> conflict_rows(database::Connection& db) {
    auto rows = database::open_conflicts(db);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<database::ConflictRecord>{};
}

// Two levels are folded here: the outer result says whether the read worked, the inner optional
// whether the row exists. An absent row is a valid answer and fails nothing.
inline std::optional<database::RemoteItem> mirror_of(database::Connection& db, const std::string& id) {
    auto row = database::remote_item(db, id);
    EXPECT_TRUE(row);
    return row ? *row : std::nullopt;
}

inline std::optional<database::Entry> entry_of(database::Connection& db, const std::string& uid) {
    auto row = database::entry_by_uid(db, uid);
    EXPECT_TRUE(row);
    return row ? *row : std::nullopt;
}

// Drive answers that fail a change request without ending in "not found".
struct DriveFailure {
    int status;
    DriveError::Kind kind;
};
inline constexpr DriveFailure kDriveFailures[] = {{400, DriveError::Kind::Api}, {500, DriveError::Kind::Server}};

// The action ended with the Drive error and left exactly its journal row
// (`expected`, whatever its op_id), never retried or marked failed.
inline void expect_journaled_failure(const SyncResult<ActionOutcome>& out, const DriveFailure& failure,
                                     database::Connection& db, database::PendingOp expected) {
    // A failing ASSERT leaves this helper but not the test that called it.
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), failure.kind);
    auto ops = pending(db);
    ASSERT_EQ(ops.size(), 1u);
    // The size check above must come first, as ops[0] needs a row to exist.
    expected.op_id = ops[0].op_id;
    EXPECT_EQ(ops[0], expected);
}

// The sum is 0 when none of these counters moved, which makes it a short check that an action
// counted nothing. The list of changed paths is not part of it.
inline std::uint64_t counted(const SyncReport& r) {
    return r.uploaded + r.downloaded + r.moved + r.deleted_local + r.deleted_remote + r.conflicts + r.failed;
}

}  // namespace velmora::sync::engine::testing
