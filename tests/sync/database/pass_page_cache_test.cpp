// While a pass acts, the connection keeps far more of sync.db's pages than
// SQLite's default cache; at the end it is cut back to its old size and
// the memory of its pages is given back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "db_fixture.hpp"
#include "sync/database/pass_page_cache.hpp"

namespace velmora::sync::database::testing {
namespace {

// Bytes the connection's page caches hold now.
int cache_bytes(Connection& conn) {
    int current = 0, highest = 0;
    EXPECT_EQ(sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0), SQLITE_OK);
    return current;
}

class PassPageCacheTest : public DbTest {
protected:
    // About 12 MB of rows, several times the default cache.
    void SetUp() override {
        DbTest::SetUp();
        VELM_ASSERT_OK(db_.exec("CREATE TABLE notes(body TEXT NOT NULL)"));
        VELM_ASSERT_OK(in_transaction(db_, TxMode::Deferred, [&]() -> Status {
            const std::string page_of_text(3000, 'x');
            for (int i = 0; i < 4000; ++i)
                if (auto st = execute(db_, "INSERT INTO notes(body) VALUES (?1)", page_of_text); !st) return st;
            return {};
        }));
    }
    void read_every_row() { EXPECT_EQ(query_int(db_, "SELECT sum(length(body)) FROM notes"), 4000 * 3000); }
};

TEST_F(PassPageCacheTest, HoldsTheTablesWhileAliveAndGivesThePagesBackAtItsEnd) {
    const std::int64_t before = query_int(db_, "PRAGMA cache_size");
    read_every_row();
    const int default_bytes = cache_bytes(db_);
    EXPECT_LT(default_bytes, 4 << 20) << "the default cache holds a few MB at most";
    {
        const PassPageCache kept(db_);
        EXPECT_EQ(query_int(db_, "PRAGMA cache_size"), kPassCachePages);
        read_every_row();
        EXPECT_GT(cache_bytes(db_), 10 << 20) << "every page read stays";
    }
    EXPECT_EQ(query_int(db_, "PRAGMA cache_size"), before);
    EXPECT_LT(cache_bytes(db_), 1 << 20) << "the pages kept are freed";
    read_every_row();
}

}  // namespace
}  // namespace velmora::sync::database::testing
