/*
 * Journals moves of files and folders in local_moves, replays them with apply_local_moves and
 * checks where the entries end up. Each test stores its entries first, then records moves through
 * record_local_move or plain SQL, and last compares the replay's count, the entries' paths and the
 * rows left in the journal. A replay that succeeds empties the journal, while one that fails
 * leaves journal and entries as they were.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using notes::paths::RelPath;
using testing::query_int;
using testing::query_text;

using testing::P;

class SyncDbMoveJournal : public testing::DbTest {
protected:
    void add_entry(const std::string& uid, const char* path) {
        VELM_ASSERT_OK(upsert_entry(db_, {.uid = uid, .local_path = P(path), .remote_id = "r-" + uid,
                                          .last_synced_at = "t"}));
    }
    std::string path_of(const std::string& uid) {
        auto e = entry_by_uid(db_, uid);
        return e.ok() && e->has_value() ? (*e)->local_path.str() : "<none>";
    }
};

TEST_F(SyncDbMoveJournal, ChainedMovesCompose) {
    add_entry("n", "A/n.txt");
    add_entry("o", "Other/o.txt");
    VELM_ASSERT_OK(record_local_move(db_, P("A"), P("B")));
    VELM_ASSERT_OK(record_local_move(db_, P("B"), P("C")));
    // Recording does not fold the second move into the first: the oldest row still says A>B, and
    // the moves are joined only at replay.
    EXPECT_EQ(query_text(db_, "SELECT from_path || '>' || to_path FROM local_moves ORDER BY seq LIMIT 1"), "A>B");
    auto n = apply_local_moves(db_);
    ASSERT_TRUE(n.ok()) << n.error().full();
    // The count is of journal rows, not entries: n alone moves, from A/n.txt to B/n.txt to
    // C/n.txt, yet two rows were replayed.
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(path_of("n"), "C/n.txt");
    EXPECT_EQ(path_of("o"), "Other/o.txt");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM local_moves"), 0);
    auto again = apply_local_moves(db_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 0u);
}

TEST_F(SyncDbMoveJournal, UnparsableRowsAreSkippedButCountedAndRemoved) {
    add_entry("n", "A/n.txt");
    ASSERT_TRUE(db_.exec("INSERT INTO local_moves(from_path, to_path, at) VALUES ('A', '', 't'), ('/abs', 'X', 't')").ok());
    VELM_ASSERT_OK(record_local_move(db_, P("A/n.txt"), P("A/m.txt")));
    auto n = apply_local_moves(db_);
    ASSERT_TRUE(n.ok()) << n.error().full();
    // Two rows skipped, for an empty target and an absolute source, plus one applied.
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(path_of("n"), "A/m.txt");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM local_moves"), 0);
}

TEST_F(SyncDbMoveJournal, FailedReplayChangesNothing) {
    add_entry("n", "A/n.txt");
    add_entry("m", "B/m.txt");
    VELM_ASSERT_OK(record_local_move(db_, P("A"), P("Z")));
    VELM_ASSERT_OK(record_local_move(db_, P("B"), P("Y")));
    // Only m's update is refused, so n's move to Z is undone by the rollback when the replay fails
    // at m.
    ASSERT_TRUE(db_.exec("CREATE TRIGGER no_b BEFORE UPDATE ON entries WHEN old.uid = 'm' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END").ok());
    auto n = apply_local_moves(db_);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().full(), "refused");
    EXPECT_EQ(path_of("n"), "A/n.txt");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM local_moves"), 2);
    // Autocommit is 1 only outside a transaction, so the failed replay left none open.
    EXPECT_EQ(sqlite3_get_autocommit(db_.handle()), 1);
}

// The note store appends to the journal on its own connection while a
// replay starts: the replay waits for that writer and then replays its row
// too, instead of failing or losing it.
TEST_F(SyncDbMoveJournal, ReplayWaitsForAConcurrentAppend) {
    add_entry("n", "A/n.txt");
    VELM_ASSERT_OK(record_local_move(db_, P("A"), P("B")));
    auto other = open(dir_ / "sync.db");
    ASSERT_TRUE(other.ok());
    // Immediate takes the write lock at once, so the replay on db_ meets a lock held for about 300
    // ms.
    auto tx = Transaction::begin(*other, TxMode::Immediate);
    ASSERT_TRUE(tx.ok());
    VELM_ASSERT_OK(record_local_move(*other, P("B"), P("C")));
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(tx->commit().ok());
    });
    auto n = apply_local_moves(db_);
    // The join must come before the ASSERT: returning early with a joinable thread would end the
    // whole process.
    committer.join();
    ASSERT_TRUE(n.ok()) << n.error().full();
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(path_of("n"), "C/n.txt");
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM local_moves"), 0);
}

}  // namespace
}  // namespace velmora::sync::database
