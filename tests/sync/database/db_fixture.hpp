// A fresh sync.db in a private temporary folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync/database.hpp"

namespace velmora::sync::database::testing {

// mkdtemp writes the final name over the six X's in place, so the template must be a mutable
// string. On failure the test is marked failed and an empty path returned.
inline std::filesystem::path make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velm-syncdb-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// Runs one query that yields one integer (a count, a pragma value).
inline std::int64_t query_int(Connection& conn, const char* sql) {
    auto stmt = Statement::prepare(conn, sql);
    EXPECT_TRUE(stmt.ok()) << (stmt.ok() ? "" : stmt.error().full());
    // A failure is already recorded by EXPECT, and -1 is returned because a count can never be -1
    // and the caller's comparison then fails too.
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row.ok() && *row);
    if (!row.ok() || !*row) return -1;
    auto v = stmt->integer(0);
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : -1;
}

// Records no failure itself but returns a bracketed text naming the step that went wrong, which
// then shows up in the caller's failed comparison.
inline std::string query_text(Connection& conn, const char* sql) {
    auto stmt = Statement::prepare(conn, sql);
    if (!stmt) return "<prepare failed>";
    auto row = stmt->step();
    if (!row.ok() || !*row) return "<no row>";
    auto v = stmt->text(0);
    return v.ok() ? *v : "<not text>";
}

// A path that is known to parse.
inline notes::paths::RelPath P(const char* text) { return *notes::paths::RelPath::parse(text); }

// An entry with every column set.
inline Entry make_entry(const std::string& uid, const char* path, EntryKind kind = EntryKind::File) {
    // The remote id is built from the uid, u1 giving r-u1, so entries with different uids never
    // clash on it unless a test sets it by hand.
    return Entry{
        .uid = uid,
        .kind = kind,
        .local_path = P(path),
        .remote_id = "r-" + uid,
        .base_parent_id = "parent",
        .base_name = std::string(P(path).file_name()),
        .base_sha256 = std::string(64, 'a'),
        .base_md5 = std::string(32, 'b'),
        .base_size = 12,
        .remote_version = 3,
        .remote_modified = "2024-01-02T03:04:05.678Z",
        .last_synced_at = "2024-01-02T03:04:06Z",
    };
}

// Gives each test its own folder and an open connection, db_, to a new database in it. A derived
// fixture with its own SetUp must call this one first.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        auto opened = open(dir_ / "sync.db");
        ASSERT_TRUE(opened.ok()) << opened.error().full();
        db_ = std::move(*opened);
    }
    void TearDown() override {
        // Replaces the connection with an empty one, closing the database before its files are
        // removed.
        db_ = Connection();
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::filesystem::path dir_;
    Connection db_;
};

// Evaluates the expression once and shows its text and full error on failure. ASSERT_TRUE returns
// from the enclosing function, so this fits only functions returning void. The do-while makes it
// one statement, usable as the body of a loop without braces.
#define VELM_ASSERT_OK(expr)                                               \
    do {                                                                   \
        auto&& velm_r_ = (expr);                                           \
        ASSERT_TRUE(velm_r_.ok()) << #expr << ": " << velm_r_.error().full(); \
    } while (0)

}  // namespace velmora::sync::database::testing
