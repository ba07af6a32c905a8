/*
 * Covers the sync worker at two levels: the handle in front of a background thread, and the Worker
 * record on its own, driven by direct calls on the test's thread. The handle tests spawn a worker
 * on a database path in a temporary directory and end it by shutdown or by leaving the handle's
 * scope. The record tests call the status methods one after another and read the effect from a
 * snapshot of the SharedStatus they gave the record. Their steps build on each other, since a call
 * starts from the state the previous one left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "sync/database/conflicts.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/schema.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/worker/worker.hpp"

using namespace velmora::sync;
using namespace std::chrono_literals;

namespace {

// The process id keeps parallel test processes apart, the counter keeps directories within one
// process apart. Declare it before the worker or connection that uses it: locals are destroyed in
// reverse order, so the database is let go of before its directory is deleted.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("velm-worker-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    static std::atomic<int>& counter() {
        static std::atomic<int> c{0};
        return c;
    }
};

}  // namespace

TEST(SyncStatus, DefaultsAndLabels) {
    status::SyncStatus s;
    EXPECT_EQ(s.state, status::SyncState::LocalOnly);
    EXPECT_FALSE(s.account || s.last_sync || s.message || s.confirm_deletion);
    EXPECT_EQ(s.pending, 0u);
    EXPECT_EQ(s.change_counter, 0u);
    EXPECT_TRUE(s.conflicts.empty() && s.log.empty());
    EXPECT_FALSE(s.oauth_configured || s.keyring_available);
    EXPECT_EQ(status::label(status::SyncState::LocalOnly, velmora::config::Language::En), "Local Only");
    EXPECT_EQ(status::label(status::SyncState::NeedsConfirmation, velmora::config::Language::En), "Needs Confirmation");
    EXPECT_EQ(status::label(status::SyncState::Paused, velmora::config::Language::Zh), "同步已暫停");
}

// A default-constructed handle has no channel to a worker. Both calls just have to return, so
// nothing is checked after them.
TEST(SyncWorkerHandle, PlaceholderIgnoresSendsAndShutdown) {
    worker::SyncWorker w;
    EXPECT_FALSE(w.has_sender());
    w.send(worker::command::LocalChanged{});
    w.shutdown();
}

TEST(SyncWorkerHandle, IdleWorkerStopsPromptlyAndLaterSendsAreDropped) {
    TempDir dir;
    auto shared = std::make_shared<status::SharedStatus>();
    auto w = worker::SyncWorker::spawn(dir.path / "sync.db", {}, std::make_shared<std::mutex>(), shared, [] {});
    ASSERT_TRUE(w.has_sender());
    // Queued right before the shutdown, so that the worker has to stop in time even with commands
    // waiting.
    for (int i = 0; i < 5; ++i) w.send(worker::command::LocalChanged{});
    auto start = std::chrono::steady_clock::now();
    w.shutdown();
    // The bound lies just under the three seconds by which a local change postpones a run, so a
    // shutdown that sat out that delay would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
    EXPECT_TRUE(w.finished());
    // A second shutdown and later sends do nothing.
    w.shutdown();
    w.send(worker::command::SyncNow{});
    // The handle keeps its sender after the thread has ended, so has_sender() tells a spawned
    // handle from a placeholder; whether the worker has stopped is what finished() tells.
    EXPECT_TRUE(w.has_sender());
    EXPECT_EQ(shared->snapshot().state, status::SyncState::LocalOnly);
}

TEST(SyncWorkerHandle, DroppingTheHandleStopsTheThread) {
    TempDir dir;
    std::shared_ptr<std::atomic<bool>> done;
    {
        auto w = worker::SyncWorker::spawn(dir.path / "sync.db", {}, std::make_shared<std::mutex>(),
                                           std::make_shared<status::SharedStatus>(), [] {});
        // The move takes the sender along. At the closing brace moved is destroyed first and the
        // emptied w after it, both while dir still exists.
        auto moved = std::move(w);
        EXPECT_TRUE(moved.has_sender());
        EXPECT_FALSE(w.has_sender());
    }
    SUCCEED();
}

TEST(SyncWorkerRecord, RefreshCopiesTheDatabaseView) {
    TempDir dir;
    auto conn = database::open(dir.path / "sync.db");
    ASSERT_TRUE(conn.ok()) << conn.error().full();
    ASSERT_TRUE(database::set_meta(*conn, "account_email", "a@example.com"));
    ASSERT_TRUE(database::set_meta(*conn, "last_sync_at", "2026-01-02T03:04:05Z"));
    auto path = velmora::notes::paths::RelPath::parse("a.txt");
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(database::add_conflict(*conn, "edit_edit", *path, std::nullopt, "detail", std::nullopt));
    database::log(*conn, database::LogLevel::Info, "hello");

    worker::Worker w;
    w.db = std::move(*conn);
    w.status = std::make_shared<status::SharedStatus>();
    int repaints = 0;
    w.repaint = [&] { ++repaints; };
    // With false the stored account_email stays out of the status, while the last sync time, the
    // conflicts and the log are copied all the same.
    w.refresh_db_status(false);
    auto s = w.status->snapshot();
    EXPECT_FALSE(s.account);  // not shown while signed out
    EXPECT_EQ(s.last_sync, "2026-01-02T03:04:05Z");
    ASSERT_EQ(s.conflicts.size(), 1u);
    EXPECT_EQ(s.conflicts[0].path, "a.txt");
    ASSERT_FALSE(s.log.empty());
    EXPECT_EQ(s.log[0].message, "hello");
    w.refresh_db_status(true);
    EXPECT_EQ(w.status->snapshot().account, "a@example.com");
    EXPECT_EQ(repaints, 2);

    // Without a database there is nothing to copy and the call returns without a repaint, so the
    // count stays at the 2 from the calls above.
    worker::Worker none;
    none.status = std::make_shared<status::SharedStatus>();
    none.repaint = [&] { ++repaints; };
    none.refresh_db_status(true);
    EXPECT_EQ(repaints, 2);
}

// No repaint callback is set here, so these status methods must also work on a record that lacks
// one.
TEST(SyncWorkerRecord, StateUpdates) {
    worker::Worker w;
    w.status = std::make_shared<status::SharedStatus>();
    w.status_sync_done(true);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Conflict);
    // The argument tells whether conflicts remain: true keeps Conflict, false turns it into
    // Synced. The Error state set below survives the same call, so closing a conflict can't hide a
    // failure.
    w.status_conflicts_checked(true);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Conflict);
    w.status_conflicts_checked(false);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Synced);
    w.status->write([](status::SyncStatus& s) { s.state = status::SyncState::Error; });
    w.status_conflicts_checked(false);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Error);
    w.config.paused = true;
    // config.paused alone does not bring up the Paused state; the argument has to be true as well,
    // otherwise Error stays.
    w.apply_paused_state(false);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Error);
    w.apply_paused_state(true);
    EXPECT_EQ(w.status->snapshot().state, status::SyncState::Paused);
    w.status->write([](status::SyncStatus& s) {
        s.account = "x";
        s.pending = 4;
        s.message = "m";
    });
    w.status_signed_out();
    auto s = w.status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::LocalOnly);
    EXPECT_FALSE(s.account || s.message);
    EXPECT_EQ(s.pending, 0u);
}

TEST(SyncWorkerRecord, MessageUpdates) {
    using velmora::config::Language;
    using velmora::sync::google_drive::auth::SignInError;
    worker::Worker w;
    w.status = std::make_shared<status::SharedStatus>();
    // The 4 becomes the pending count and the 3 appears inside the message. The final true raises
    // change_counter from 0 to 1; the later call with false leaves it at 1.
    w.status_sync_finished(4, 3, Language::En, true);
    auto s = w.status->snapshot();
    EXPECT_EQ(s.pending, 4u);
    ASSERT_TRUE(s.message);
    EXPECT_NE(s.message->find('3'), std::string::npos);
    EXPECT_EQ(s.change_counter, 1u);
    w.status->write([](status::SyncStatus& st) { st.confirm_deletion = std::make_pair(1u, 2u); });
    w.status_sync_finished(0, 0, Language::En, false);
    s = w.status->snapshot();
    EXPECT_FALSE(s.message || s.confirm_deletion);
    EXPECT_EQ(s.change_counter, 1u);

    w.status_signing_in();
    // The state passed in is the one shown after the failed attempt. A cancelled sign-in leaves no
    // message, a timed-out one does.
    w.status_sign_in_failed(status::SyncState::LocalOnly, SignInError::cancelled(), Language::En);
    s = w.status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::LocalOnly);
    EXPECT_FALSE(s.message);
    w.status_sign_in_failed(status::SyncState::LocalOnly, SignInError::timed_out(), Language::En);
    EXPECT_TRUE(w.status->snapshot().message);

    w.status_signed_in("a@example.com", std::nullopt, Language::En);
    s = w.status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::Connected);
    EXPECT_EQ(s.account, "a@example.com");
    // The optional text ends up within the message; searching for a part of it leaves the wording
    // around it free to change.
    w.status_signed_in("a@example.com", std::string("no keyring"), Language::En);
    ASSERT_TRUE(w.status->snapshot().message);
    EXPECT_NE(w.status->snapshot().message->find("no keyring"), std::string::npos);
    auto before = w.status->snapshot().state;
    w.status_sign_in_unavailable(Language::Zh);
    EXPECT_EQ(w.status->snapshot().state, before);
    EXPECT_TRUE(w.status->snapshot().message);
}
