// The bookkeeping of a pass's requests: a group of creations costs one
// commit, every request goes out with its pending row already committed,
// and the results held across later requests commit once older than the
// engine's limit.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "engine_fixture.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/engine/held_writes.hpp"

namespace velmora::sync::engine::testing {
namespace {

// Counts the commits of one connection while alive.
class CommitCounter {
public:
    explicit CommitCounter(database::Connection& db) : db_(db) { sqlite3_commit_hook(db_.handle(), &count, &n_); }
    ~CommitCounter() { sqlite3_commit_hook(db_.handle(), nullptr, nullptr); }
    unsigned commits() const { return n_; }

private:
    static int count(void* n) {
        ++*static_cast<unsigned*>(n);
        return 0;
    }
    database::Connection& db_;
    unsigned n_ = 0;
};

// The hook is the program's one global: set for one test, always cleared.
struct HookScope {
    explicit HookScope(std::function<void(BookkeepingStep)> hook) { bookkeeping_hook = std::move(hook); }
    ~HookScope() { bookkeeping_hook = nullptr; }
};

// Commits of a first upload of `notes` notes in `folders` folders, with
// results held for as long as a pass acts.
unsigned first_upload_commits(unsigned notes, unsigned folders) {
    EngineWorld w;
    for (unsigned i = 0; i < notes; ++i)
        w.write("f" + std::to_string(i % folders) + "/n" + std::to_string(i) + ".txt", "note " + std::to_string(i));
    w.engine->set_held_results_limit(std::chrono::steady_clock::duration::max());
    CommitCounter counter(w.db());
    auto run = w.engine->sync(false);
    EXPECT_TRUE(run) << run.error();
    EXPECT_EQ(w.entries().size(), notes + folders);
    return counter.commits();
}

database::PendingOp op_named(std::string id) {
    database::PendingOp op;
    op.op_id = std::move(id);
    op.kind = database::OpKind::CreateFile;
    op.path = "n.txt";
    return op;
}

std::set<std::string> op_ids(database::Connection& db);

struct HeldOnDisk : ::testing::Test {
    test::TempDir tmp;
    database::Connection db = std::move(*database::open(tmp / "sync.db"));
    database::Connection other = std::move(*database::open(tmp / "sync.db"));  // as another process sees it
    HeldWrites held;

    Status insert(const std::string& id) { return database::insert_pending_op(db, op_named(id)); }
};

TEST_F(HeldOnDisk, AFailingWriteUndoesOnlyItsOwnRows) {
    held.begin_holding();
    ASSERT_TRUE(held.write(db, [&] { return insert("a"); }));
    auto refused = held.write(db, [&]() -> Status {
        if (auto st = insert("b"); !st) return st;
        return Error("refused after writing");
    });
    EXPECT_FALSE(refused);
    ASSERT_TRUE(held.write(db, [&] { return insert("c"); }));
    EXPECT_TRUE(op_ids(other).empty()) << "nothing is committed while held";
    EXPECT_EQ(op_ids(db), (std::set<std::string>{"a", "c"}));
    ASSERT_TRUE(held.end_holding());
    EXPECT_EQ(op_ids(other), (std::set<std::string>{"a", "c"}));
    EXPECT_FALSE(held.lost());
}

TEST_F(HeldOnDisk, WithoutHoldingEachWriteCommitsAtOnce) {
    ASSERT_TRUE(held.write(db, [&] { return insert("a"); }));
    EXPECT_EQ(op_ids(other), (std::set<std::string>{"a"}));
}

TEST_F(HeldOnDisk, ACommitThatFailsLeavesNothingAndSaysTheResultsAreLost) {
    // A reference checked only at commit makes the commit itself fail.
    ASSERT_TRUE(db.exec("CREATE TABLE owner(id TEXT PRIMARY KEY);"
                        "CREATE TABLE owned(owner TEXT REFERENCES owner(id) DEFERRABLE INITIALLY DEFERRED)"));
    held.begin_holding();
    ASSERT_TRUE(held.write(db, [&] { return insert("a"); }));
    ASSERT_TRUE(held.write(db, [&] { return db.exec("INSERT INTO owned(owner) VALUES ('nobody')"); }));
    EXPECT_FALSE(held.commit());
    EXPECT_TRUE(held.lost());
    EXPECT_TRUE(op_ids(other).empty());
    EXPECT_TRUE(op_ids(db).empty()) << "the failed commit was rolled back";
    // The next write starts afresh.
    ASSERT_TRUE(held.write(db, [&] { return insert("b"); }));
    ASSERT_TRUE(held.end_holding());
    EXPECT_EQ(op_ids(other), (std::set<std::string>{"b"}));
}

TEST(HeldWrites, AFirstUploadCommitsOncePerGroupOfCreations) {
    // 12 items make one group; a note for each place in a group and two
    // folders make two (CREATION_GROUP): the many more creations cost the
    // one commit of the second group's pending rows.
    constexpr unsigned kManyNotes = CREATION_GROUP;
    static_assert(CREATION_GROUP >= 12);
    const unsigned small = first_upload_commits(10, 2);
    const unsigned large = first_upload_commits(kManyNotes, 2);
    RecordProperty("commits_12_items", static_cast<int>(small));
    RecordProperty("commits_many_items", static_cast<int>(large));
    EXPECT_EQ(large - small, 1u) << small << " commits for 12 items, " << large << " for " << kManyNotes + 2;
}

std::set<std::string> op_ids(database::Connection& db) {
    auto rows = database::pending_ops(db);
    EXPECT_TRUE(rows);
    std::set<std::string> out;
    if (rows)
        for (const auto& r : *rows) out.insert(r.op_id);
    return out;
}

std::size_t entry_count(database::Connection& db) {
    auto rows = database::all_entries(db);
    EXPECT_TRUE(rows);
    return rows ? rows->size() : 0;
}

// Six notes in two folders: eight creations, one group.
struct GroupWorld {
    EngineWorld w;
    database::Connection other;  // as another process sees sync.db
    GroupWorld() : other(open_other()) {
        for (int i = 0; i < 6; ++i) w.write("f" + std::to_string(i % 2) + "/n" + std::to_string(i) + ".txt", "x");
    }
    database::Connection open_other() {
        auto conn = database::open(w.tmp / "sync.db");
        EXPECT_TRUE(conn) << conn.error().full();
        sqlite3_busy_timeout(conn->handle(), 0);
        return std::move(*conn);
    }
    // Every pending row this connection holds is committed: a crash now
    // leaves it for the next run's recovery.
    bool pending_rows_durable() {
        const auto mine = op_ids(w.db()), seen = op_ids(other);
        return std::includes(seen.begin(), seen.end(), mine.begin(), mine.end());
    }
};

TEST(HeldWrites, AGroupsPendingRowsAreAllCommittedBeforeItsFirstRequest) {
    GroupWorld g;
    g.w.engine->set_held_results_limit(std::chrono::steady_clock::duration::max());
    unsigned pending_steps = 0, held_steps = 0;
    HookScope scope([&](BookkeepingStep step) {
        if (step == BookkeepingStep::ResultHeld) {
            ++held_steps;
            // Held, not yet committed: another connection still sees the
            // pending row the result clears, and none of the entries.
            EXPECT_GT(op_ids(g.other).size(), op_ids(g.w.db()).size());
            EXPECT_EQ(entry_count(g.other), 0u);
            return;
        }
        ++pending_steps;
        EXPECT_TRUE(g.pending_rows_durable());
        EXPECT_EQ(op_ids(g.other).size(), 8u) << "before request " << pending_steps;
    });
    auto run = g.w.engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(pending_steps, 8u);
    EXPECT_EQ(held_steps, 8u);
    EXPECT_TRUE(op_ids(g.other).empty());
    EXPECT_EQ(entry_count(g.other), 8u);
}

TEST(HeldWrites, ResultsPastTheAgeLimitCommitBeforeTheNextRequest) {
    GroupWorld g;
    g.w.engine->set_held_results_limit(std::chrono::steady_clock::duration::zero());
    unsigned pending_steps = 0;
    HookScope scope([&](BookkeepingStep step) {
        if (step != BookkeepingStep::PendingDurable) return;
        ++pending_steps;
        // What another process would find if this one died now.
        EXPECT_TRUE(g.pending_rows_durable());
        EXPECT_EQ(op_ids(g.other), op_ids(g.w.db()));
        EXPECT_EQ(entry_count(g.other), entry_count(g.w.db()));
        EXPECT_EQ(entry_count(g.other), pending_steps - 1);
        EXPECT_TRUE(g.other.exec("BEGIN IMMEDIATE")) << "a write transaction is open across the request";
        (void)g.other.exec("ROLLBACK");
    });
    auto run = g.w.engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(pending_steps, 8u);
    EXPECT_TRUE(op_ids(g.other).empty());
    EXPECT_EQ(entry_count(g.other), 8u);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
