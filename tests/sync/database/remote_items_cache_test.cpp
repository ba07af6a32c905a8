/*
 * Checks the two caches kept in sync.db: remote_items, written row by row, and local_cache, which
 * maps paths to file sizes, times and digests. Remote items are upserted, read back and deleted
 * directly on the connection. The local cache is written only through an open Transaction, by
 * replacing, updating or patching it, and the change counts once that transaction commits. Tests
 * therefore write inside a scope of their own and load the cache after it has closed.
 */
#include <gtest/gtest.h>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

// Sets the optional columns too, so that a round trip covers them with values; the folder in the
// first test covers them unset.
RemoteItem make_item(const std::string& id, bool trashed = false) {
    return RemoteItem{.id = id, .name = id + ".txt", .parent_id = "root", .is_folder = false,
                      .mime = "text/plain", .md5 = std::string(32, 'c'), .size = 7,
                      .version = 4, .modified = "2024-05-01T09:30:00.123Z", .trashed = trashed,
                      .app_uid = "uid-" + id, .device = "laptop"};
}

using SyncDbRemoteItems = testing::DbTest;

TEST_F(SyncDbRemoteItems, UpsertRoundTripsAndOverwrites) {
    RemoteItem folder{.id = "f", .name = "Folder", .is_folder = true,
                      .mime = "application/vnd.google-apps.folder"};
    VELM_ASSERT_OK(upsert_remote_item(db_, folder));
    VELM_ASSERT_OK(upsert_remote_item(db_, make_item("a", true)));
    EXPECT_EQ(testing::query_int(db_, "SELECT trashed FROM remote_items WHERE id = 'a'"), 1);

    auto got = remote_item(db_, "f");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<RemoteItem>(folder));

    RemoteItem moved = make_item("a", false);
    moved.name = "renamed.txt";
    // Clearing two columns that the stored row has filled shows that an upsert overwrites with
    // absent values instead of keeping the old ones.
    moved.parent_id.reset();
    moved.device.reset();
    VELM_ASSERT_OK(upsert_remote_item(db_, moved));
    EXPECT_EQ(testing::query_int(db_, "SELECT trashed FROM remote_items WHERE id = 'a'"), 0);
    got = remote_item(db_, "a");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<RemoteItem>(moved));

    auto all = all_remote_items(db_);
    ASSERT_TRUE(all.ok());
    // Writing "a" twice gives one row, so with "f" there are two.
    EXPECT_EQ(all->size(), 2u);
}

TEST_F(SyncDbRemoteItems, NonZeroIntegersReadAsTrue) {
    // With 7 and -2, a reader that compared with 1, or tested for more than 0, would get at least
    // one of the flags wrong.
    ASSERT_TRUE(db_.exec("INSERT INTO remote_items(id, name, is_folder, mime, trashed) VALUES ('x','x',7,'m',-2)").ok());
    auto got = remote_item(db_, "x");
    ASSERT_TRUE(got.ok()) << got.error().full();
    EXPECT_TRUE((*got)->is_folder);
    EXPECT_TRUE((*got)->trashed);
}

TEST_F(SyncDbRemoteItems, DeleteAndClear) {
    for (const char* id : {"a", "b", "c"}) VELM_ASSERT_OK(upsert_remote_item(db_, make_item(id)));
    VELM_ASSERT_OK(delete_remote_item(db_, "b"));
    // Deleting an id that has no row succeeds and changes nothing.
    VELM_ASSERT_OK(delete_remote_item(db_, "missing"));
    auto b = remote_item(db_, "b");
    ASSERT_TRUE(b.ok());
    EXPECT_FALSE(b->has_value());
    EXPECT_EQ(all_remote_items(db_)->size(), 2u);
    VELM_ASSERT_OK(clear_remote_items(db_));
    EXPECT_TRUE(all_remote_items(db_)->empty());
}

using SyncDbLocalCache = testing::DbTest;

TEST_F(SyncDbLocalCache, ReplaceSwapsTheWholeTable) {
    auto empty = load_local_cache(db_);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    const CachedHash h1{.size = 5, .mtime_ns = 1'700'000'000'123'456'789, .sha256 = "s1", .md5 = "m1"};
    // Negative sizes and times are stored and read back unchanged.
    const CachedHash h2{.size = -1, .mtime_ns = -5, .sha256 = "s2", .md5 = "m2"};
    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        VELM_ASSERT_OK(replace_local_cache(*tx, {{"a.txt", h1}, {"Dir/b.txt", h2}}));
        VELM_ASSERT_OK(tx->commit());
    }
    auto cache = load_local_cache(db_);
    ASSERT_TRUE(cache.ok());
    EXPECT_EQ(*cache, (LocalCache{{"a.txt", h1}, {"Dir/b.txt", h2}}));

    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        // Dir/b.txt goes from h2 to h1 and a.txt is not named, so the result tells a replacement
        // from a merge, which would keep a.txt.
        VELM_ASSERT_OK(replace_local_cache(*tx, {{"Dir/b.txt", h1}}));
        VELM_ASSERT_OK(tx->commit());
    }
    EXPECT_EQ(*load_local_cache(db_), (LocalCache{{"Dir/b.txt", h1}}));

    // Dropped uncommitted: the previous cache stays.
    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        VELM_ASSERT_OK(replace_local_cache(*tx, {}));
    }
    EXPECT_EQ(*load_local_cache(db_), (LocalCache{{"Dir/b.txt", h1}}));

    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        VELM_ASSERT_OK(replace_local_cache(*tx, {}));
        VELM_ASSERT_OK(tx->commit());
    }
    EXPECT_TRUE(load_local_cache(db_)->empty());
}

// The cache after an update equals the latest scan's rows, and only rows
// that vanished, appeared or changed are written.
TEST_F(SyncDbLocalCache, UpdateWritesOnlyWhatChanged) {
    const CachedHash h1{.size = 5, .mtime_ns = 10, .sha256 = "s1", .md5 = "m1"};
    const CachedHash h2{.size = 6, .mtime_ns = 20, .sha256 = "s2", .md5 = "m2"};
    // Differs from h2 by one nanosecond of mtime alone, with size and digests equal; that is
    // enough for the row to be written again.
    const CachedHash h2_touched{.size = 6, .mtime_ns = 21, .sha256 = "s2", .md5 = "m2"};
    using Rows = std::vector<CacheRowView>;
    // writes is the number of rows deleted, inserted or updated. With one file gone and one new,
    // Dir/b.txt is deleted and c.txt inserted, which makes 2. When a.txt comes twice, first as h2
    // and then as h1, the later row equals the stored one, so nothing is written: the repeats must
    // be settled before comparing with the old cache.
    const struct {
        const char* what;
        Rows rows;
        LocalCache expected;
        int writes;
    } cases[] = {
        {"nothing changed", {{"a.txt", h1}, {"Dir/b.txt", h2}}, {{"a.txt", h1}, {"Dir/b.txt", h2}}, 0},
        {"one file touched", {{"a.txt", h1}, {"Dir/b.txt", h2_touched}}, {{"a.txt", h1}, {"Dir/b.txt", h2_touched}},
         1},
        {"one file gone, one new", {{"a.txt", h1}, {"c.txt", h2}}, {{"a.txt", h1}, {"c.txt", h2}}, 2},
        {"the later row of a path wins", {{"a.txt", h2}, {"a.txt", h1}, {"Dir/b.txt", h2}},
         {{"a.txt", h1}, {"Dir/b.txt", h2}}, 0},
        {"everything gone", {}, {}, 2},
    };
    for (const auto& c : cases) {
        {
            // Every case starts again from the same two rows, so its write count does not depend
            // on the case before it.
            auto tx = Transaction::begin(db_);
            ASSERT_TRUE(tx.ok());
            VELM_ASSERT_OK(replace_local_cache(*tx, {{"a.txt", h1}, {"Dir/b.txt", h2}}));
            VELM_ASSERT_OK(tx->commit());
        }
        auto old = load_local_cache(db_);
        ASSERT_TRUE(old.ok());
        // SQLite counts changed rows since the connection was opened. Reading the total after the
        // setup has committed leaves only the update's own writes in the difference.
        const int before = sqlite3_total_changes(db_.handle());
        {
            auto tx = Transaction::begin(db_);
            ASSERT_TRUE(tx.ok());
            VELM_ASSERT_OK(update_local_cache(*tx, *old, c.rows));
            VELM_ASSERT_OK(tx->commit());
        }
        EXPECT_EQ(sqlite3_total_changes(db_.handle()) - before, c.writes) << c.what;
        EXPECT_EQ(*load_local_cache(db_), c.expected) << c.what;
    }
}

// A rescan's patch removes the rows of paths gone, writes the new and
// changed ones, and leaves every other row as it was.
TEST_F(SyncDbLocalCache, PatchTouchesOnlyTheRescannedRows) {
    const CachedHash h1{.size = 5, .mtime_ns = 10, .sha256 = "s1", .md5 = "m1"};
    const CachedHash h2{.size = 6, .mtime_ns = 20, .sha256 = "s2", .md5 = "m2"};
    const CachedHash h3{.size = 7, .mtime_ns = 30, .sha256 = "s3", .md5 = "m3"};
    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        VELM_ASSERT_OK(replace_local_cache(*tx, {{"a.txt", h1}, {"Dir/b.txt", h2}, {"Other/c.txt", h3}}));
        VELM_ASSERT_OK(tx->commit());
    }
    {
        auto tx = Transaction::begin(db_);
        ASSERT_TRUE(tx.ok());
        VELM_ASSERT_OK(patch_local_cache(*tx, {"a.txt", "never.txt"}, {{"Dir/b.txt", h1}, {"Dir/new.txt", h2}}));
        VELM_ASSERT_OK(tx->commit());
    }
    EXPECT_EQ(*load_local_cache(db_), (LocalCache{{"Dir/b.txt", h1}, {"Dir/new.txt", h2}, {"Other/c.txt", h3}}));
}

// Digests are held in place, up to a SHA-256's 64 digits: a row holding
// more (never written by the scan) is left out, so that its file is hashed
// again rather than given a cut digest.
TEST_F(SyncDbLocalCache, RowsWithDigestsLongerThanASha256AreLeftOut) {
    const std::string sha(64, 'a');
    const std::string md5(32, 'b');
    struct Row {
        const char* path;
        std::string sha256, md5;
        bool loaded;
    };
    // The limit is 64 digits for both columns, so 65 leaves a row out whichever digest is too
    // long. Empty digests are within it and load.
    const std::vector<Row> rows = {
        {"full.txt", sha, md5, true},
        {"long-sha.txt", sha + "a", md5, false},
        {"long-md5.txt", sha, std::string(65, 'b'), false},
        {"empty.txt", "", "", true},
    };
    LocalCache expected;
    for (const Row& r : rows) {
        // The rows go in by plain SQL because a CachedHash has no room for the overlong digests.
        auto insert = Statement::prepare(
            db_, "INSERT INTO local_cache(path,size,mtime_ns,sha256,md5) VALUES (?1, 3, 4, ?2, ?3)");
        ASSERT_TRUE(insert.ok());
        insert->bind(1, r.path).bind(2, r.sha256).bind(3, r.md5);
        VELM_ASSERT_OK(insert->run());
        // A CachedHash is built only for rows that should load, whose digests fit.
        if (r.loaded) expected.emplace(r.path, CachedHash{3, 4, r.sha256, r.md5});
    }
    auto cache = load_local_cache(db_);
    ASSERT_TRUE(cache.ok());
    EXPECT_EQ(*cache, expected);
    EXPECT_EQ(cache->at("full.txt").sha256.view(), sha);
}

}  // namespace
}  // namespace velmora::sync::database
