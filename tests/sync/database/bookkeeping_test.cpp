// Pending operations, conflicts, tombstones, the sync log and meta.
#include <gtest/gtest.h>

#include <chrono>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using notes::paths::RelPath;
using testing::query_int;
using testing::query_text;

using testing::P;

using SyncDbPendingOps = testing::DbTest;

// Follows two operations through insert, list, failure and delete. Failing or deleting an unknown
// id must succeed without adding a row, which the final count of one confirms.
TEST_F(SyncDbPendingOps, InsertListFailAndDelete) {
    PendingOp a{.op_id = "a", .kind = OpKind::CreateFile, .path = "x.txt", .remote_id = "pre-id", .uid = "u1"};
    PendingOp b{.op_id = "b", .kind = OpKind::Trash, .path = "y.txt"};
    VELM_ASSERT_OK(insert_pending_op(db_, a));
    // b goes in second but is then stamped with the year 2000, so the list must order by
    // created_at to return b before a.
    VELM_ASSERT_OK(insert_pending_op(db_, b));
    // Older rows come first whatever their insertion order.
    ASSERT_TRUE(db_.exec("UPDATE pending_ops SET created_at = '2000-01-01T00:00:00Z' WHERE op_id = 'b'").ok());
    auto ops = pending_ops(db_);
    ASSERT_TRUE(ops.ok());
    // Whole structs are compared, so the fields left at their defaults in b must survive storage
    // as well as the ids set in a.
    EXPECT_EQ(*ops, (std::vector<PendingOp>{b, a}));

    VELM_ASSERT_OK(record_op_failure(db_, "a", "first"));
    VELM_ASSERT_OK(record_op_failure(db_, "a", "second"));
    // An id with no row is no error, so a caller may report a failure for an operation that is
    // already gone.
    VELM_ASSERT_OK(record_op_failure(db_, "missing", "x"));
    ops = pending_ops(db_);
    ASSERT_TRUE(ops.ok());
    // a is last because its stamp is newer. Two recorded failures raise attempts from 0 to 2,
    // while last_error keeps only the later text.
    EXPECT_EQ(ops->back().attempts, 2);
    EXPECT_EQ(ops->back().last_error, std::optional<std::string>("second"));

    VELM_ASSERT_OK(delete_pending_op(db_, "b"));
    VELM_ASSERT_OK(delete_pending_op(db_, "missing"));
    EXPECT_EQ(pending_ops(db_)->size(), 1u);
}

// Inserting an id that is already stored replaces the row as a whole: kind, path, attempts and
// created_at all come from the second insert.
TEST_F(SyncDbPendingOps, SameIdReplacesRowWithNewStamp) {
    VELM_ASSERT_OK(insert_pending_op(db_, {.op_id = "a", .kind = OpKind::Move, .path = "x.txt", .attempts = 3}));
    // Back-dating the first row makes the new stamp visible. Without it both inserts could fall in
    // the same second and the last check could not tell them apart.
    ASSERT_TRUE(db_.exec("UPDATE pending_ops SET created_at = '2000-01-01T00:00:00Z'").ok());
    VELM_ASSERT_OK(insert_pending_op(db_, {.op_id = "a", .kind = OpKind::Update, .path = "z.txt"}));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM pending_ops"), 1);
    // The attempts count drops from 3 to 0, since the new operation does not take over the
    // failures of the one it replaces.
    EXPECT_EQ(query_text(db_, "SELECT kind || ' ' || path || ' ' || attempts FROM pending_ops"), "update z.txt 0");
    // Stamps of this fixed-width form sort as text in time order, so a plain string comparison is
    // enough.
    EXPECT_GT(query_text(db_, "SELECT created_at FROM pending_ops"), "2000-01-01T00:00:00Z");
}

// The kind column keeps the texts earlier versions wrote, so their rows load.
TEST_F(SyncDbPendingOps, KindsAreStoredAsTheirTexts) {
    const std::pair<OpKind, std::string> kinds[] = {
        {OpKind::CreateFile, "create_file"}, {OpKind::CreateFolder, "create_folder"}, {OpKind::Move, "move"},
        {OpKind::Trash, "trash"},            {OpKind::Update, "update"},
    };
    for (const auto& [kind, text] : kinds) {
        // Checks the writing direction: the stored text must match exactly, because rows already
        // in a database depend on it.
        VELM_ASSERT_OK(insert_pending_op(db_, {.op_id = "w", .kind = kind, .path = "a.txt"}));
        EXPECT_EQ(query_text(db_, "SELECT kind FROM pending_ops WHERE op_id = 'w'"), text);
        // Checks the reading direction with a row that bypasses insert_pending_op. Its stamp from
        // 2000 puts it ahead of the row written just now, so front() below is the hand-made one.
        const std::string older = "INSERT INTO pending_ops(op_id, kind, path, created_at) VALUES ('r', '" + text +
                                  "', 'b.txt', '2000-01-01T00:00:00Z')";
        ASSERT_TRUE(db_.exec(older.c_str()).ok());
        auto ops = pending_ops(db_);
        ASSERT_TRUE(ops.ok());
        ASSERT_EQ(ops->size(), 2u);
        EXPECT_EQ(ops->front().kind, kind) << text;
        // Both rows go before the next kind, otherwise 'r' would be inserted twice and the count
        // of two would no longer hold.
        ASSERT_TRUE(db_.exec("DELETE FROM pending_ops").ok());
    }
}

TEST_F(SyncDbPendingOps, UnknownKindTextLoadsAsUnknown) {
    // 'Create_File' differs from a known text only in letter case, so this also shows that kinds
    // are matched exactly.
    ASSERT_TRUE(db_.exec("INSERT INTO pending_ops(op_id, kind, path, created_at) VALUES "
                         "('r', 'copy', 'a.txt', '2000-01-01T00:00:00Z'), "
                         "('s', 'Create_File', 'b.txt', '2000-01-01T00:00:01Z')").ok());
    auto ops = pending_ops(db_);
    ASSERT_TRUE(ops.ok());
    // Unknown kinds must not fail the query or drop rows: both come back, marked Unknown, and the
    // caller decides what to do with them.
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[0].kind, OpKind::Unknown);
    EXPECT_EQ((*ops)[1].kind, OpKind::Unknown);
}

using SyncDbConflicts = testing::DbTest;

// Adds three conflicts, resolves the middle one and checks that the other two keep their
// newest-first order. A resolved row stays in the table with resolved_at set and is only left out
// of the open list.
TEST_F(SyncDbConflicts, OpenConflictsNewestFirstWithoutResolved) {
    VELM_ASSERT_OK(add_conflict(db_, "edit_edit", P("a.txt"), P("a_conflict_pc_20240101_000000.txt"),
                                "both", std::string("pc")));
    VELM_ASSERT_OK(add_conflict(db_, "first_sync", P("b.txt"), std::nullopt, "first", std::nullopt));
    VELM_ASSERT_OK(add_conflict(db_, "rename_rename", P("c.txt"), std::nullopt, "renamed", std::nullopt));
    auto open = open_conflicts(db_);
    ASSERT_TRUE(open.ok());
    ASSERT_EQ(open->size(), 3u);
    // Newest first means index 0 is c.txt, added last, and index 2 is a.txt, added first.
    EXPECT_EQ((*open)[0].path, "c.txt");
    EXPECT_EQ((*open)[2].kind, "edit_edit");
    EXPECT_EQ((*open)[2].copy_path, std::optional<std::string>("a_conflict_pc_20240101_000000.txt"));
    EXPECT_EQ((*open)[2].device, std::optional<std::string>("pc"));
    EXPECT_EQ((*open)[1].copy_path, std::nullopt);
    // The three rows are added within moments of each other and may share a second, so the ids are
    // what tells their order.
    EXPECT_GT((*open)[0].id, (*open)[1].id);

    VELM_ASSERT_OK(resolve_conflict(db_, (*open)[1].id));
    // No row has this id; resolving it succeeds and changes nothing, as the count of one resolved
    // row shows at the end.
    VELM_ASSERT_OK(resolve_conflict(db_, 9999));
    open = open_conflicts(db_);
    ASSERT_TRUE(open.ok());
    ASSERT_EQ(open->size(), 2u);
    EXPECT_EQ((*open)[0].path, "c.txt");
    EXPECT_EQ((*open)[1].path, "a.txt");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM conflicts WHERE resolved_at IS NOT NULL"), 1);
}

using SyncDbTombstones = testing::DbTest;

// Checks the boundary of the age limit to the second: a tombstone exactly 90 days old is kept and
// one a second older is pruned.
TEST_F(SyncDbTombstones, PruneKeepsTheCutOffSecond) {
    using namespace std::chrono;
    constexpr std::int64_t kDay = 86'400;
    // The stamps are taken from the clock; redo the round if the second
    // changed between stamping and pruning.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(db_.exec("DELETE FROM tombstones").ok());
        // Whole seconds are used because the stored stamps have no finer part; this value also
        // tells later whether the clock moved on.
        const auto now = floor<seconds>(system_clock::now()).time_since_epoch().count();
        for (auto [id, age] : {std::pair{"d91", 91 * kDay}, {"d90", 90 * kDay}, {"d89", 89 * kDay},
                               {"d90plus1", 90 * kDay + 1}}) {
            // add_tombstone takes no time argument, so each row is added first and then given its
            // age by the update below.
            VELM_ASSERT_OK(add_tombstone(db_, id, P("x.txt"), kOriginLocalDelete));
            auto stmt = Statement::prepare(db_, "UPDATE tombstones SET deleted_at = ?1 WHERE remote_id = ?2");
            ASSERT_TRUE(stmt.ok());
            stmt->bind(1, unix_time_stamp(now - age)).bind(2, id);
            VELM_ASSERT_OK(stmt->run());
        }
        // For an age of 90 days the cut-off is now minus 7,776,000 seconds. d90 lies right on it
        // and stays, while d90plus1, at 7,776,001 seconds, goes.
        VELM_ASSERT_OK(prune_tombstones(db_, 90));
        // If the second changed, prune may have used a cut-off one second later and dropped d90
        // rightly, so the round proves nothing and is repeated.
        if (floor<seconds>(system_clock::now()).time_since_epoch().count() != now) continue;
        // The inner query sorts first, so that the joined text has a fixed order to compare with.
        EXPECT_EQ(query_text(db_, "SELECT group_concat(remote_id, ',') FROM "
                                  "(SELECT remote_id FROM tombstones ORDER BY remote_id)"),
                  "d89,d90");
        return;
    }
    // Reached only when the second changed in all five rounds, so the test fails openly instead of
    // passing without a check.
    FAIL() << "the clock kept moving on";
}

TEST_F(SyncDbTombstones, ReplaceAndOutOfRangeAge) {
    VELM_ASSERT_OK(add_tombstone(db_, "r", P("a.txt"), kOriginLocalDelete));
    VELM_ASSERT_OK(add_tombstone(db_, "r", P("b.txt"), kOriginRemoteDelete));
    // One remote id has one tombstone: the second add replaces both path and origin of the first.
    EXPECT_EQ(query_text(db_, "SELECT path || ' ' || origin FROM tombstones"), "b.txt remote-delete");
    // An age too large to turn into a date must be reported as an error and must delete nothing;
    // the count of one below covers this call too.
    EXPECT_FALSE(prune_tombstones(db_, std::numeric_limits<std::int64_t>::max()).ok());
    // A huge but valid age prunes nothing; a negative one everything.
    VELM_ASSERT_OK(prune_tombstones(db_, 100'000'000));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM tombstones"), 1);
    // An age of -1 day puts the cut-off a day in the future, so even the row stamped just now is
    // older than it.
    VELM_ASSERT_OK(prune_tombstones(db_, -1));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM tombstones"), 0);
}

using SyncDbLog = testing::DbTest;

TEST_F(SyncDbLog, KeepsNewest500AndReadsNewestFirst) {
    // One more than the log keeps: writing 501 drops "1", so the oldest message left is "2".
    for (int i = 1; i <= 501; ++i) log(db_, LogLevel::Info, std::to_string(i));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM sync_log"), 500);
    EXPECT_EQ(query_text(db_, "SELECT message FROM sync_log ORDER BY id LIMIT 1"), "2");
    auto rows = recent_log(db_, 3);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].message, "501");
    EXPECT_EQ((*rows)[2].message, "499");
    EXPECT_EQ((*rows)[0].level, LogLevel::Info);
    // A stamp such as 2000-01-01T00:00:00Z has 20 characters, so this checks that it goes to the
    // second and no finer.
    EXPECT_EQ((*rows)[0].at.size(), 20u);
}

// Texts this version never writes read as info, the plain level.
TEST_F(SyncDbLog, LevelsReadByTheirTexts) {
    // Only the exact lower-case texts count: "Warn" and "warning" both fall back to Info.
    const std::pair<std::string, LogLevel> levels[] = {
        {"info", LogLevel::Info}, {"warn", LogLevel::Warn},    {"error", LogLevel::Error},
        {"Warn", LogLevel::Info}, {"warning", LogLevel::Info}, {"", LogLevel::Info},
    };
    for (const auto& [text, level] : levels) {
        const std::string insert = "INSERT INTO sync_log(at, level, message) VALUES ('t', '" + text + "', 'm')";
        ASSERT_TRUE(db_.exec(insert.c_str()).ok());
        // All rows share the stamp 't', so the newest one must be found by insertion order and not
        // by time.
        auto rows = recent_log(db_, 1);
        ASSERT_TRUE(rows.ok());
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().level, level) << text;
    }
}

// Logging must not disturb its caller: on a read-only database and on a connection without a
// database the message is lost and log still returns.
TEST_F(SyncDbLog, FailedWriteReturnsNormally) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ / "sync.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Connection read_only(raw);
    log(read_only, LogLevel::Error, "lost");
    Connection closed;
    log(closed, LogLevel::Error, "lost");
    // Read through the fixture's own connection, which could have seen a row if either call had
    // written one.
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM sync_log"), 0);
}

using SyncDbMeta = testing::DbTest;

TEST_F(SyncDbMeta, GetSetDelete) {
    // A key that was never set is a success holding no value, so callers can tell it from a failed
    // read.
    auto none = get_meta(db_, "page_token");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    VELM_ASSERT_OK(set_meta(db_, "page_token", "1"));
    VELM_ASSERT_OK(set_meta(db_, "page_token", "2"));
    EXPECT_EQ(*get_meta(db_, "page_token"), std::optional<std::string>("2"));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM meta"), 1);
    VELM_ASSERT_OK(delete_meta(db_, "page_token"));
    // Deleting again is no error, so a caller need not check whether the key is there.
    VELM_ASSERT_OK(delete_meta(db_, "page_token"));
    EXPECT_FALSE(get_meta(db_, "page_token")->has_value());
}

// Fills every table the reset could touch, then checks which survive. What ties local files to
// remote ones goes; the local hash cache, the conflict history, the log and two of the five meta
// keys stay.
TEST_F(SyncDbMeta, ResetForgetsTheMappingOnly) {
    VELM_ASSERT_OK(upsert_entry(db_, {.uid = "u", .local_path = P("a.txt"), .remote_id = "r",
                                      .last_synced_at = "t"}));
    VELM_ASSERT_OK(upsert_remote_item(db_, {.id = "r", .name = "a.txt", .mime = "text/plain"}));
    VELM_ASSERT_OK(insert_pending_op(db_, {.op_id = "o", .kind = OpKind::Trash, .path = "a.txt"}));
    VELM_ASSERT_OK(add_tombstone(db_, "r0", P("gone.txt"), kOriginRemoteDelete));
    VELM_ASSERT_OK(record_local_move(db_, P("a"), P("b")));
    for (const char* key : {kMetaRootFolderId, kMetaPageToken, kMetaLastSyncAt, kMetaAccountEmail, kMetaNotesDir}) {
        VELM_ASSERT_OK(set_meta(db_, key, "v"));
    }
    // replace_local_cache takes a transaction instead of a connection, so the caller opens and
    // commits it.
    auto tx = Transaction::begin(db_);
    ASSERT_TRUE(tx.ok());
    VELM_ASSERT_OK(replace_local_cache(*tx, {{"a.txt", CachedHash{.size = 1, .sha256 = "s", .md5 = "m"}}}));
    VELM_ASSERT_OK(tx->commit());
    VELM_ASSERT_OK(add_conflict(db_, "edit_edit", P("a.txt"), std::nullopt, "d", std::nullopt));
    log(db_, LogLevel::Info, "kept");

    VELM_ASSERT_OK(reset_remote_mapping(db_));
    for (const char* table : {"entries", "remote_items", "pending_ops", "tombstones", "local_moves"}) {
        EXPECT_EQ(query_int(db_, (std::string("SELECT count(*) FROM ") + table).c_str()), 0) << table;
    }
    // The root folder id, page token and last sync time are gone. The account and the notes folder
    // do not depend on the mapping and remain.
    EXPECT_EQ(query_text(db_, "SELECT group_concat(key, ',') FROM (SELECT key FROM meta ORDER BY key)"),
              "account_email,notes_dir");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM local_cache"), 1);
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM conflicts"), 1);
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM sync_log"), 1);
}

// Makes one part of the reset fail and checks that the others are undone, so a half-forgotten
// mapping can never be left behind.
TEST_F(SyncDbMeta, FailedResetChangesNothing) {
    VELM_ASSERT_OK(upsert_entry(db_, {.uid = "u", .local_path = P("a.txt"), .remote_id = "r",
                                      .last_synced_at = "t"}));
    VELM_ASSERT_OK(set_meta(db_, kMetaPageToken, "v"));
    // The trigger refuses every delete on meta. RAISE(ABORT) undoes only the failing statement and
    // leaves the transaction open, so the reset has to roll back by itself.
    ASSERT_TRUE(db_.exec("CREATE TRIGGER no_meta_delete BEFORE DELETE ON meta "
                         "BEGIN SELECT RAISE(ABORT, 'meta is locked'); END").ok());
    auto st = reset_remote_mapping(db_);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().full(), "meta is locked");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM entries"), 1);
    EXPECT_TRUE(get_meta(db_, kMetaPageToken)->has_value());
    // Autocommit is on only outside a transaction, so 1 shows the failed reset left none open that
    // would block the next one on this connection.
    EXPECT_EQ(sqlite3_get_autocommit(db_.handle()), 1);
}

}  // namespace
}  // namespace velmora::sync::database
