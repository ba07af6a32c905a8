// The bookkeeping of a pass's requests: each created note costs one
// commit, and every request goes out with its pending row, and the
// results of the requests before it, already committed and no
// transaction open.
#include <gtest/gtest.h>
#include <sqlite3.h>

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

// Commits of a first upload of `notes` notes in `folders` folders.
unsigned first_upload_commits(unsigned notes, unsigned folders) {
    EngineWorld w;
    for (unsigned i = 0; i < notes; ++i)
        w.write("f" + std::to_string(i % folders) + "/n" + std::to_string(i) + ".txt", "note " + std::to_string(i));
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

TEST(HeldWrites, AFirstUploadCommitsOncePerCreatedItem) {
    const unsigned small = first_upload_commits(10, 2);
    const unsigned large = first_upload_commits(50, 2);
    RecordProperty("commits_12_items", static_cast<int>(small));
    RecordProperty("commits_52_items", static_cast<int>(large));
    // One commit per created item, and one where the pool of generated
    // ids runs dry (52 items take two batches of ids, 12 take one): the
    // held results commit before the ids are asked for.
    const unsigned extra_id_batches = 1;
    EXPECT_LE(large - small, 40u + extra_id_batches) << small << " commits for 12 items, " << large << " for 52";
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

TEST(HeldWrites, EveryRequestLeavesWithItsBookkeepingCommittedAndNoTransactionOpen) {
    EngineWorld w;
    for (int i = 0; i < 6; ++i) w.write("f" + std::to_string(i % 2) + "/n" + std::to_string(i) + ".txt", "x");
    auto other = database::open(w.tmp / "sync.db");
    ASSERT_TRUE(other) << other.error().full();
    sqlite3_busy_timeout(other->handle(), 0);

    unsigned pending_steps = 0, held_steps = 0;
    HookScope scope([&](BookkeepingStep step) {
        if (step == BookkeepingStep::ResultHeld) {
            ++held_steps;
            // Held, not yet committed: another connection still sees the
            // pending row the result will clear.
            EXPECT_EQ(op_ids(*other).size(), 1u);
            return;
        }
        ++pending_steps;
        // What another process would find if this one died now.
        EXPECT_EQ(op_ids(*other), op_ids(w.db()));
        EXPECT_EQ(op_ids(*other).size(), 1u);
        EXPECT_EQ(entry_count(*other), entry_count(w.db()));
        EXPECT_TRUE(other->exec("BEGIN IMMEDIATE")) << "a write transaction is open across the request";
        (void)other->exec("ROLLBACK");
    });
    auto run = w.engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(pending_steps, 8u);
    EXPECT_EQ(held_steps, 8u);
    EXPECT_TRUE(op_ids(*other).empty());
    EXPECT_EQ(entry_count(*other), 8u);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
