// A connection keeps the statements it prepared: the same SQL text runs
// again without a new prepare, two live uses of one text do not share a
// statement, a kept statement holds no lock, and the schema changing
// under a kept statement (a migration) or the database being reopened
// gives the right rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "db_fixture.hpp"

namespace velmora::sync::database::testing {
namespace {

// The statements SQLite holds for the connection, kept ones included.
int statements_held(Connection& conn) {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s; s = sqlite3_next_stmt(conn.handle(), s)) ++n;
    return n;
}

Connection open_plain(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    return Connection(db);
}

std::vector<std::int64_t> all_ints(Connection& conn, const char* sql) {
    auto rows = query_all<std::int64_t>(conn, sql, [](const Statement& s) { return s.integer(0); });
    EXPECT_TRUE(rows.ok()) << (rows.ok() ? "" : rows.error().full());
    return rows.ok() ? *rows : std::vector<std::int64_t>{};
}

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        conn_ = open_plain(dir_ / "t.db");
        VELM_ASSERT_OK(conn_.exec("CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    }
    void TearDown() override {
        conn_ = Connection();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
    Connection conn_;
};

TEST_F(StatementCacheTest, TheSameTextRunsAgainWithoutANewStatement) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(all_ints(conn_, "SELECT a FROM t ORDER BY a"), (std::vector<std::int64_t>{1, 2, 3}));
        VELM_ASSERT_OK(execute(conn_, "UPDATE t SET a = a WHERE a = ?1", std::int64_t{i}));
    }
    EXPECT_EQ(statements_held(conn_), 2);
}

TEST_F(StatementCacheTest, TwoLiveUsesOfOneTextEachGetTheirOwn) {
    const char* sql = "SELECT a FROM t WHERE a >= ?1 ORDER BY a";
    auto outer = prepare_bound(conn_, sql, std::int64_t{2});
    ASSERT_TRUE(outer.ok());
    std::vector<std::vector<std::int64_t>> seen;
    while (*outer->step()) {
        auto inner = prepare_bound(conn_, sql, *outer->integer(0));
        ASSERT_TRUE(inner.ok());
        seen.emplace_back();
        while (*inner->step()) seen.back().push_back(*inner->integer(0));
    }
    EXPECT_EQ(seen, (std::vector<std::vector<std::int64_t>>{{2, 3}, {3}}));
    // Bindings do not carry over to the next use of a kept statement.
    auto again = Statement::prepare(conn_, sql);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(collect_rows<std::int64_t>(*again, [](const Statement& s) { return s.integer(0); })->size(), 0u);
}

TEST_F(StatementCacheTest, TextBoundInPlaceDoesNotOutliveItsUse) {
    VELM_ASSERT_OK(conn_.exec("CREATE TABLE names(n TEXT)"));
    const char* insert = "INSERT INTO names(n) VALUES (?1)";
    const char* count = "SELECT count(*) FROM names WHERE n = ?1";
    for (int i = 0; i < 3; ++i) VELM_ASSERT_OK(execute(conn_, insert, "name-" + std::to_string(i)));
    // Each text a temporary gone after its call: every row holds its own.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*query_one<std::int64_t>(conn_, count, [](const Statement& s) { return s.integer(0); },
                                           "name-" + std::to_string(i)),
                  std::optional<std::int64_t>(1));
    // The kept statements come back with no text bound.
    auto again = Statement::prepare(conn_, count);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(*again->step());
    EXPECT_EQ(*again->integer(0), 0);
    VELM_ASSERT_OK(Statement::prepare(conn_, insert)->run());
    EXPECT_EQ(all_ints(conn_, "SELECT count(*) FROM names WHERE n IS NULL"), (std::vector<std::int64_t>{1}));
}

TEST_F(StatementCacheTest, ATextThatFailedToPrepareIsKeptOnceItPrepares) {
    const char* sql = "SELECT x FROM later";
    EXPECT_FALSE(Statement::prepare(conn_, sql).ok());
    VELM_ASSERT_OK(conn_.exec("CREATE TABLE later(x INTEGER); INSERT INTO later VALUES (5);"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(all_ints(conn_, sql), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(statements_held(conn_), 1);
}

TEST_F(StatementCacheTest, AKeptStatementHoldsNoLock) {
    {
        auto half_read = Statement::prepare(conn_, "SELECT a FROM t");
        ASSERT_TRUE(half_read.ok());
        ASSERT_TRUE(*half_read->step());  // a read lock while it is open
    }
    // Another connection, with no busy wait, can now write and commit.
    Connection other = open_plain(dir_ / "t.db");
    VELM_ASSERT_OK(other.exec("INSERT INTO t VALUES (4)"));
    EXPECT_EQ(all_ints(conn_, "SELECT a FROM t ORDER BY a"), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(StatementCacheTest, ASchemaChangeUnderAKeptStatementGivesTheNewShape) {
    const char* sql = "SELECT * FROM t ORDER BY 1";
    EXPECT_EQ(all_ints(conn_, sql), (std::vector<std::int64_t>{1, 2, 3}));
    // As a migration does: a new column, the table rebuilt under the same
    // name, from this connection and from another.
    VELM_ASSERT_OK(conn_.exec("ALTER TABLE t ADD COLUMN b INTEGER DEFAULT 7"));
    auto wide = Statement::prepare(conn_, sql);
    ASSERT_TRUE(wide.ok());
    ASSERT_TRUE(*wide->step());
    EXPECT_EQ(*wide->integer("b"), 7);
    wide = Statement::prepare(conn_, "SELECT 1");
    Connection other = open_plain(dir_ / "t.db");
    VELM_ASSERT_OK(other.exec("DROP TABLE t; CREATE TABLE t(a INTEGER); INSERT INTO t VALUES (9);"));
    EXPECT_EQ(all_ints(conn_, sql), (std::vector<std::int64_t>{9}));
}

TEST(StatementCache, AReopenedSyncDbReadsWhatWasWritten) {
    const auto dir = make_temp_dir();
    for (int round = 0; round < 3; ++round) {
        auto db = open(dir / "sync.db");
        ASSERT_TRUE(db.ok()) << db.error().full();
        EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM meta WHERE key LIKE 'cache-test-%'"), round);
        VELM_ASSERT_OK(execute(*db, "INSERT INTO meta(key, value) VALUES (?1, ?2)",
                               "cache-test-" + std::to_string(round), std::string("x")));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace velmora::sync::database::testing
