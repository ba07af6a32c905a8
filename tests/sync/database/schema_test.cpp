/*
 * Opens sync.db files in different states and checks what open makes of them: a missing file, a
 * current one, older versions, a newer one and paths that cannot be opened. Older files are built
 * by make_raw_db, which sets user_version and runs old table definitions without going through
 * open, or by setting a current file back. A test then opens the file and compares its objects,
 * version and rows, since open migrates as needed and must either finish the migration or leave
 * the file as it was. The last test covers the time stamps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using testing::make_temp_dir;
using testing::query_int;
using testing::query_text;

// The names of every table and index that the schema made, sorted.
std::vector<std::string> schema_objects(Connection& conn) {
    // Names starting with sqlite_ are left out because SQLite makes those itself, such as the
    // indexes behind primary keys. The type goes in front of the name, so indexes sort before
    // tables, the order in which kAllObjects is written.
    auto stmt = Statement::prepare(conn,
        "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
    EXPECT_TRUE(stmt.ok());
    std::vector<std::string> out;
    while (stmt.ok()) {
        // An error while stepping ends the list early, so it shows up as a mismatch with the
        // expected names.
        auto row = stmt->step();
        if (!row.ok() || !*row) break;
        out.push_back(*stmt->text(0));
    }
    return out;
}

// Compared element by element with a sorted query result, so a new table or index must be added at
// its sorted place. entries_local_path is absent on purpose: the test of version 4 relies on that
// to show that the index is dropped.
const std::vector<std::string> kAllObjects = {
    "index:entries_path_key", "index:remote_items_parent", "table:conflicts",   "table:entries",
    "table:local_cache",      "table:local_moves",         "table:meta",        "table:pending_ops",
    "table:remote_items",     "table:sync_log",            "table:tombstones",
};

std::string file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A database file made by plain SQLite with the given user_version and
// statements, outside of `open`.
void make_raw_db(const std::filesystem::path& p, std::int64_t version, const char* sql = "") {
    // The ASSERT macros return from the function they stand in, so this one must be void, and a
    // failure here ends only the helper, not the test that called it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &raw), SQLITE_OK);
    Connection conn(raw);
    ASSERT_TRUE(conn.exec(sql).ok());
    const std::string pragma = "PRAGMA user_version = " + std::to_string(version);
    ASSERT_TRUE(conn.exec(pragma.c_str()).ok());
}

TEST(SyncDbOpen, CreatesFolderAndVersionOneSchemaWithPragmas) {
    const auto dir = make_temp_dir();
    // Neither a nor b exists yet, so open has to create both folders.
    const auto file = dir / "a" / "b" / "sync.db";
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(schema_objects(*db), kAllObjects);
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(query_text(*db, "PRAGMA journal_mode"), "wal");
    // 1 is SQLite's NORMAL level. Like foreign_keys, it belongs to the connection and is not
    // stored in the file, so each open must set it again.
    EXPECT_EQ(query_int(*db, "PRAGMA synchronous"), 1);
    EXPECT_EQ(query_int(*db, "PRAGMA foreign_keys"), 1);
    // The write-ahead log appears beside the file once something is written.
    VELM_ASSERT_OK(set_meta(*db, "k", "v"));
    EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "sync.db-wal"));
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, ReopeningCurrentDatabaseKeepsItsRowsAndSchema) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    {
        // The inner scope closes the first connection, so the second open reads the value from the
        // file.
        auto db = open(file);
        ASSERT_TRUE(db.ok());
        VELM_ASSERT_OK(set_meta(*db, "account_email", "a@example.com"));
    }
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(schema_objects(*db), kAllObjects);
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    auto v = get_meta(*db, "account_email");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, std::optional<std::string>("a@example.com"));
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, NewerSchemaIsRefusedAndFileLeftUntouched) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    make_raw_db(file, kSchemaVersion + 1, "CREATE TABLE future(x); INSERT INTO future VALUES (1);");
    // Taken before open, so that any write shows. Merely switching a file to write-ahead logging
    // changes bytes in its header, so the version has to be checked before the journal mode is
    // set.
    const std::string before = file_bytes(file);

    auto db = open(file);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().full(), fmt::format("sync.db schema v{} is newer than this app (v{}); please update Velmora",
                                             kSchemaVersion + 1, kSchemaVersion));
    EXPECT_EQ(file_bytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "sync.db-wal"));
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, NegativeVersionCountsAsCurrent) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    make_raw_db(file, -1);
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    // With -1 no migration runs: no tables are made, and the version stays as it was instead of
    // being raised to the current one.
    EXPECT_TRUE(schema_objects(*db).empty());
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), -1);
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, FailedMigrationIsRolledBackAndRetriedLater) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    // The last table of the script already exists, so the script fails after
    // it has created everything before it.
    make_raw_db(file, 0, "CREATE TABLE sync_log(x);");

    auto db = open(file);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error().full(), "migration to v1: table sync_log already exists");
    {
        // Looks at the file through plain SQLite, because open would start the migration again.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        Connection check(raw);
        // The tables the script made before it reached sync_log are gone, and the version is still
        // 0, so the next open starts from the beginning.
        EXPECT_EQ(schema_objects(check), std::vector<std::string>{"table:sync_log"});
        EXPECT_EQ(query_int(check, "PRAGMA user_version"), 0);
        // Removing the table that was in the way lets the same migration succeed on the next open.
        ASSERT_TRUE(check.exec("DROP TABLE sync_log").ok());
    }
    auto again = open(file);
    ASSERT_TRUE(again.ok()) << again.error().full();
    EXPECT_EQ(schema_objects(*again), kAllObjects);
    std::filesystem::remove_all(dir);
}

// The entries table as versions 1 and 2 made it, and the hash cache as
// versions 1 to 3 made it.
constexpr const char* kEntriesV1 =
    "CREATE TABLE entries (uid TEXT PRIMARY KEY, kind TEXT NOT NULL CHECK (kind IN ('file','folder')), "
    "local_path TEXT NOT NULL, remote_id TEXT NOT NULL UNIQUE, base_parent_id TEXT NOT NULL, "
    "base_name TEXT NOT NULL, base_sha256 TEXT, base_md5 TEXT, base_size INTEGER, remote_version INTEGER, "
    "remote_modified TEXT, last_synced_at TEXT NOT NULL);"
    "CREATE INDEX entries_local_path ON entries(local_path);"
    "CREATE TABLE local_cache (path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime_ns INTEGER NOT NULL, "
    "sha256 TEXT NOT NULL, md5 TEXT NOT NULL);";

// A file of version 1 gains the uploads' MD5 column and keeps its rows.
TEST(SyncDbOpen, VersionOneFileIsMigratedKeepingItsPendingRows) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    // The old pending_ops table has eight columns and no MD5 among them, so the row kept from it
    // reads with content_md5 absent.
    make_raw_db(file, 1,
                (std::string(kEntriesV1) +
                "CREATE TABLE pending_ops (op_id TEXT PRIMARY KEY, kind TEXT NOT NULL, path TEXT NOT NULL, "
                "remote_id TEXT, uid TEXT, attempts INTEGER NOT NULL DEFAULT 0, last_error TEXT, "
                "created_at TEXT NOT NULL);"
                "INSERT INTO pending_ops VALUES ('op', 'update', 'a.txt', 'r1', 'u1', 0, NULL, "
                "'2026-01-01T00:00:00Z');").c_str());
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    auto ops = pending_ops(*db);
    ASSERT_TRUE(ops.ok()) << ops.error().full();
    ASSERT_EQ(ops->size(), 1u);
    EXPECT_EQ((*ops)[0].path, "a.txt");
    EXPECT_EQ((*ops)[0].kind, OpKind::Update);
    EXPECT_FALSE((*ops)[0].content_md5);
    PendingOp op{.op_id = "op2", .kind = OpKind::Update, .path = "b.txt", .content_md5 = "abc"};
    // Writing an operation that has an MD5 shows that the new column is really in the migrated
    // table and usable, not just read as absent.
    VELM_ASSERT_OK(insert_pending_op(*db, op));
    ops = pending_ops(*db);
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[1].content_md5, std::optional<std::string>("abc"));
    std::filesystem::remove_all(dir);
}

// Entries written before paths were indexed by key are found by path, in
// any letter case, once the file is opened, and move with their folder.
TEST(SyncDbOpen, VersionTwoEntriesAreFoundByPathAfterMigration) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    // The bytes C3 84 and C3 A4 are the UTF-8 forms of capital and small a-umlaut. The hex escapes
    // end where they should because p is no hex digit; a letter from a to f right after them would
    // be taken into the number. The path of u3 leaves the root and does not parse, but its row
    // must not stop the migration.
    make_raw_db(file, 2,
                (std::string(kEntriesV1) +
                 "INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, last_synced_at) "
                 "VALUES ('u1', 'folder', 'Plans', 'r1', 'p', 'Plans', 't'), "
                 "('u2', 'file', 'Plans/\xC3\x84pfel.txt', 'r2', 'r1', '\xC3\x84pfel.txt', 't'), "
                 "('u3', 'file', '../escape.txt', 'r3', 'p', 'escape.txt', 't');")
                    .c_str());
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(query_int(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'entries_path_key'"), 1);
    // Keys ignore letter case beyond ASCII too, so the small a-umlaut finds the capital one, but
    // they keep the accent: a plain "apfel" finds nothing. "_invalid_" is the placeholder for
    // paths that do not parse, and asking for it must not turn up u3.
    const struct {
        const char* asked;
        const char* uid;  // "" when nothing is found
    } cases[] = {
        {"plans", "u1"},
        {"PLANS/\xC3\xA4PFEL.TXT", "u2"},
        {"Plans/apfel.txt", ""},
        {"_invalid_", ""},
    };
    for (const auto& c : cases) {
        auto found = entry_by_path(*db, *notes::paths::RelPath::parse(c.asked));
        ASSERT_TRUE(found.ok()) << found.error().full();
        EXPECT_EQ(found->has_value() ? (*found)->uid : "", c.uid) << c.asked;
    }
    auto moved = rebase_local_paths(*db, *notes::paths::RelPath::parse("plans"), *notes::paths::RelPath::parse("Done"));
    ASSERT_TRUE(moved.ok()) << moved.error().full();
    // The folder itself and the one file in it; u3 lies outside and is not counted.
    EXPECT_EQ(*moved, 2u);
    auto apple = entry_by_path(*db, *notes::paths::RelPath::parse("done/\xC3\xA4pfel.txt"));
    ASSERT_TRUE(apple.ok() && apple->has_value());
    // Only the folder part is replaced, by "Done" as it was given. The rest keeps the stored
    // spelling with its capital letter, although the lookup used a small one.
    EXPECT_EQ((*apple)->local_path.str(), "Done/\xC3\x84pfel.txt");
    std::filesystem::remove_all(dir);
}

// Hash cache rows written before inode numbers were kept read as inode 0,
// which matches no file, and rows written now keep theirs.
TEST(SyncDbOpen, VersionThreeCacheRowsReadWithoutAnInode) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    // The INSERT gives five values, which fits the old five-column local_cache; there is no inode
    // among them.
    make_raw_db(file, 3,
                (std::string(kEntriesV1) +
                 "INSERT INTO local_cache VALUES ('a.txt', 3, 4, 'old-sha', 'old-md5');")
                    .c_str());
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    auto cache = load_local_cache(*db);
    ASSERT_TRUE(cache.ok()) << cache.error().full();
    EXPECT_EQ(*cache, (LocalCache{{"a.txt", CachedHash{3, 4, "old-sha", "old-md5", 0}}}));

    // SQLite integers are signed with 64 bits, and these same bits read as signed are -4294967295.
    // The inode must still come back as the unsigned number it was.
    const CachedHash kept{5, 6, "sha", "md5", 0xFFFF'FFFF'0000'0001u};  // above INT64_MAX
    {
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        // The path is already in the old cache with other values, so this update has to rewrite
        // the row, inode included.
        VELM_ASSERT_OK(update_local_cache(*tx, *cache, {{"a.txt", kept}}));
        VELM_ASSERT_OK(tx->commit());
    }
    EXPECT_EQ(*load_local_cache(*db), (LocalCache{{"a.txt", kept}}));
    std::filesystem::remove_all(dir);
}

// A file of version 4 loses the index of entries by their path as written
// and keeps its entries: each is still found by path (in any letter case)
// and by Drive id, and can be moved, updated and removed.
TEST(SyncDbOpen, VersionFourFileDropsThePathIndexAndKeepsItsEntriesReachable) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    {
        // The file is made with the current schema and then set back to version 4, so its entries
        // are written by upsert_entry and not by old SQL. The scope closes this connection before
        // the file is opened again.
        auto made = open(file);
        ASSERT_TRUE(made.ok()) << made.error().full();
        const struct {
            EntryKind kind;
            const char* uid;
            const char* path;
            const char* remote_id;
        } rows[] = {{EntryKind::Folder, "u1", "Plans", "r1"},
                    {EntryKind::File, "u2", "Plans/Week.txt", "r2"},
                    {EntryKind::File, "u3", "other.txt", "r3"}};
        for (const auto& r : rows) {
            const auto path = *notes::paths::RelPath::parse(r.path);
            VELM_ASSERT_OK(upsert_entry(*made, Entry{.uid = r.uid,
                                                     .kind = r.kind,
                                                     .local_path = path,
                                                     .remote_id = r.remote_id,
                                                     .base_parent_id = "root",
                                                     .base_name = std::string(path.file_name()),
                                                     .last_synced_at = "t"}));
        }
        // Back to version 4 as it was: the index and the version number.
        ASSERT_TRUE(made->exec("CREATE INDEX entries_local_path ON entries(local_path); "
                               "PRAGMA user_version = 4")
                        .ok());
    }
    auto db = open(file);
    ASSERT_TRUE(db.ok()) << db.error().full();
    EXPECT_EQ(query_int(*db, "PRAGMA user_version"), kSchemaVersion);
    // Equality with the full list shows both that entries_local_path is gone and that nothing else
    // was dropped with it.
    EXPECT_EQ(schema_objects(*db), kAllObjects);

    const struct {
        const char* path;
        const char* remote_id;
        const char* uid;
    } cases[] = {{"plans", "r1", "u1"}, {"PLANS/week.TXT", "r2", "u2"}, {"Other.txt", "r3", "u3"}};
    for (const auto& c : cases) {
        auto by_path = entry_by_path(*db, *notes::paths::RelPath::parse(c.path));
        ASSERT_TRUE(by_path.ok()) << by_path.error().full();
        EXPECT_EQ(by_path->has_value() ? (*by_path)->uid : "", c.uid) << c.path;
        auto by_id = entry_by_remote(*db, c.remote_id);
        ASSERT_TRUE(by_id.ok()) << by_id.error().full();
        EXPECT_EQ(by_id->has_value() ? (*by_id)->uid : "", c.uid) << c.remote_id;
    }
    auto moved = rebase_local_paths(*db, *notes::paths::RelPath::parse("Plans"), *notes::paths::RelPath::parse("Done"));
    ASSERT_TRUE(moved.ok()) << moved.error().full();
    // Plans and Plans/Week.txt move; other.txt does not.
    EXPECT_EQ(*moved, 2u);
    auto week = entry_by_path(*db, *notes::paths::RelPath::parse("done/week.txt"));
    ASSERT_TRUE(week.ok() && week->has_value());
    EXPECT_EQ((*week)->uid, "u2");
    // Deletes by uid and then asks by Drive id, so the row has to be gone for the other lookup as
    // well.
    VELM_ASSERT_OK(delete_entry(*db, "u3"));
    auto gone = entry_by_remote(*db, "r3");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, ConnectionsOpeningANewFileTogetherAllSucceed) {
    const auto dir = make_temp_dir();
    const auto file = dir / "sync.db";
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. An empty string means that the open succeeded.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread counts itself in and then spins until the count reaches 8, so that the
            // opens start as close together as possible and compete to create the schema.
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            auto db = open(file);
            if (!db) failures[i] = db.error().full();
        });
    }
    // The joins come before the strings are read; until then a thread may still be writing its
    // own.
    for (auto& t : threads) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    auto db = open(file);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(schema_objects(*db), kAllObjects);
    std::filesystem::remove_all(dir);
}

TEST(SyncDbOpen, UnopenablePathsFail) {
    const auto dir = make_temp_dir();
    // The length of 11 keeps the zero byte and the text after it. Built without a length, the
    // string would end at "bad" and name an ordinary file.
    auto nul = open(dir / std::string("bad\0name.db", 11));
    ASSERT_FALSE(nul.ok());
    // Finding the text at position 0 means that the message starts with it; the rest is not
    // compared.
    EXPECT_EQ(nul.error().chain().front().rfind("opening ", 0), 0u) << nul.error().full();

    // The database path is an existing folder.
    std::filesystem::create_directories(dir / "folder.db");
    auto folder = open(dir / "folder.db");
    ASSERT_FALSE(folder.ok());
    // The front of the chain says what was being done, with the full path, and is compared without
    // the cause that follows it.
    EXPECT_EQ(folder.error().chain().front(), "opening " + (dir / "folder.db").string());

    // The parent "folder" is a regular file.
    std::ofstream(dir / "plain") << "x";
    // No folder can be created below a regular file, so open has to fail here.
    EXPECT_FALSE(open(dir / "plain" / "sync.db").ok());
    std::filesystem::remove_all(dir);
}

TEST(SyncDbTimeStamp, WholeSecondsUtcWithZ) {
    using namespace std::chrono;
    EXPECT_EQ(time_stamp(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // The 999 milliseconds are cut off, not rounded; rounding would give 22:13:21.
    EXPECT_EQ(time_stamp(system_clock::time_point{seconds{1700000000} + milliseconds{999}}),
              "2023-11-14T22:13:20Z");
    // A leap day in a year divisible by 100, which is a leap year only because 400 divides it too.
    EXPECT_EQ(time_stamp(system_clock::time_point{seconds{951782400}}), "2000-02-29T00:00:00Z");
    const std::string now = now_stamp();
    // The current time differs on every run, so only the form is checked: whole seconds and a
    // final Z.
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << now;
}

}  // namespace
}  // namespace velmora::sync::database
