// While checkpoints are put off, committed rows stay in the write-ahead
// log past SQLite's own limit and reach the database file when the
// put-off ends; a process that dies while they are put off loses none of
// them: a fresh open on the same files reads every row it committed. The
// log file grown meanwhile is cut back once it is emptied.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "db_fixture.hpp"
#include "sync/database/checkpoints.hpp"

namespace velmora::sync::database::testing {
namespace {

namespace fs = std::filesystem;

// Rows of about a page each, one commit per row: more log pages than
// SQLite lets the log hold before it checkpoints on its own.
constexpr int kRows = kCheckpointPages + 200;

std::uintmax_t size_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

fs::path log_of(const fs::path& db) { return fs::path(db.string() + "-wal"); }

Status commit_rows(Connection& conn, int rows) {
    const std::string page_of_text(3000, 'x');
    for (int i = 0; i < rows; ++i)
        if (auto st = execute(conn, "INSERT INTO notes(body) VALUES (?1)", page_of_text); !st) return st;
    return {};
}

class CheckpointsTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        VELM_ASSERT_OK(db_.exec("CREATE TABLE notes(body TEXT NOT NULL)"));
        VELM_ASSERT_OK(db_.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        file_ = dir_ / "sync.db";
        empty_size_ = size_of(file_);
    }
    fs::path file_;
    std::uintmax_t empty_size_ = 0;
};

TEST_F(CheckpointsTest, RowsReachTheDatabaseFileOnlyWhenThePutOffEnds) {
    struct Case {
        const char* name;
        bool put_off;
        bool in_file_after_commits;  // checkpointed while the rows were committed
    };
    const std::vector<Case> cases = {{"SQLite's own checkpoints", false, true}, {"put off", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VELM_ASSERT_OK(db_.exec("DELETE FROM notes; VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"));
        empty_size_ = size_of(file_);
        {
            std::optional<CheckpointsPutOff> put_off;
            if (c.put_off) put_off.emplace(db_);
            VELM_ASSERT_OK(commit_rows(db_, kRows));
            const bool in_file = size_of(file_) > empty_size_ + kRows * 2000u;
            EXPECT_EQ(in_file, c.in_file_after_commits) << "database file " << size_of(file_) << " bytes";
        }
        EXPECT_GT(size_of(file_), empty_size_ + kRows * 2000u) << "checkpointed once the writes end";
        EXPECT_EQ(query_int(db_, "SELECT count(*) FROM notes"), kRows);
    }
}

TEST_F(CheckpointsTest, TheLogFileIsCutBackAfterThePutOff) {
    {
        CheckpointsPutOff put_off(db_);
        VELM_ASSERT_OK(commit_rows(db_, kRows));
    }
    EXPECT_GT(size_of(log_of(file_)), static_cast<std::uintmax_t>(kLogBytesKept)) << "grown by the put-off writes";
    // The put-off's checkpoint emptied the log; the next commit starts it
    // again from its beginning and cuts the file.
    VELM_ASSERT_OK(commit_rows(db_, 1));
    EXPECT_LE(size_of(log_of(file_)), static_cast<std::uintmax_t>(kLogBytesKept));
    EXPECT_EQ(query_int(db_, "SELECT count(*) FROM notes"), kRows + 1);
}

TEST_F(CheckpointsTest, AProcessEndedWhileTheyArePutOffLosesNoCommittedRow) {
    // Closed first: the last connection to close would checkpoint the log
    // and the fresh open below would not need to replay it.
    db_ = Connection();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto conn = open(file_);
        if (!conn) ::_exit(2);
        CheckpointsPutOff put_off(*conn);
        if (!commit_rows(*conn, kRows)) ::_exit(3);
        ::_exit(0);  // no close, no checkpoint: the rows are in the log alone
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_GT(size_of(log_of(file_)), static_cast<std::uintmax_t>(kCheckpointPages) * 4096u) << "the log held them";
    EXPECT_LT(size_of(file_), empty_size_ + kRows * 2000u) << "the database file did not";

    auto fresh = open(file_);
    ASSERT_TRUE(fresh.ok()) << fresh.error().full();
    EXPECT_EQ(query_int(*fresh, "SELECT count(*) FROM notes"), kRows);
    EXPECT_EQ(query_text(*fresh, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace velmora::sync::database::testing
