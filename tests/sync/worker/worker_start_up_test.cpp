// The start of the worker loop: status flags, the sign-in kept in the
// keychain, the database view and the paused setting.
#include <chrono>
#include <mutex>
#include <thread>

#include "notes/manager.hpp"
#include "support/temp_dir.hpp"
#include "support/crash.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/worker/worker_auth_fixture.hpp"

namespace velmora::sync::worker::test {
namespace {

using status::SyncState;
using StartUp = AuthFixture;

// The token and the account's address have to be stored before start_up(), because that call looks
// for them. The deadline must lie between two readings of the worker's own clock, one on each side
// of the call, which shows that start-up set it to the present moment and not to one interval
// later.
TEST_F(StartUp, StoredSignInBuildsTheEngineAndSyncsAtOnce) {
    keys->token = emu.issue_refresh_token();
    ASSERT_TRUE(database::set_meta(*w.db, "account_email", "user@example.com"));
    const auto before = w.now();
    w.start_up();
    const auto after = w.now();
    ASSERT_TRUE(w.engine);
    auto s = status->snapshot();
    EXPECT_EQ(s.state, SyncState::Connected);
    EXPECT_TRUE(s.oauth_configured);
    EXPECT_EQ(s.keyring_available, google_drive::token_store::store_available());
    EXPECT_EQ(s.account, "user@example.com");
    ASSERT_TRUE(w.next_sync);  // due at once
    EXPECT_TRUE(before <= *w.next_sync && *w.next_sync <= after);
    EXPECT_TRUE(emu.requests().empty()) << "start-up itself asks Drive nothing";
}

// A case-only rename that a crash cut short is finished before the
// worker's first run can look at the notes folder, and under the note
// store's lock.
TEST_F(StartUp, ARenameCutShortIsFinishedBeforeTheFirstRun) {
    const auto notes = dir / "notes";
    velmora::test::write_file(notes / "plan.txt", "the plan");
    ASSERT_TRUE(velmora::test::crashed_while_parked([&] {
        notes::manager::NoteManager store(notes, dir / "Trash", std::make_shared<std::mutex>());
        (void)store.rename(*notes::paths::RelPath::parse("plan.txt"), "Plan.txt");
    }));
    // The old name has to be gone by now, or the crash came before the rename had begun and the
    // rest of the test would prove nothing.
    ASSERT_FALSE(std::filesystem::exists(notes / "plan.txt"));
    keys->token = emu.issue_refresh_token();

    std::unique_lock held(*w.io_lock);
    std::thread start([&] { w.start_up(); });
    // The start-up waits for the lock before it touches the folder.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(notes / "Plan.txt"));
    // The lock has to be released before the join: the thread waits for it, so joining first would
    // never return.
    held.unlock();
    start.join();

    EXPECT_EQ(velmora::test::read_file(notes / "Plan.txt"), "the plan");
    // The whole folder is listed, so an in-between name left over from the cut-short rename would
    // show up as a second entry.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(notes)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Plan.txt"});
    ASSERT_TRUE(w.engine);
    EXPECT_TRUE(w.next_sync) << "the first run is due once the folder is in order";
}

// Pausing changes the state shown and nothing else here: the engine is built and the first run
// keeps its deadline.
TEST_F(StartUp, PausedSyncShowsPausedWithTheDeadlineKept) {
    keys->token = emu.issue_refresh_token();
    w.config.paused = true;
    w.start_up();
    ASSERT_TRUE(w.engine);
    EXPECT_EQ(status->snapshot().state, SyncState::Paused);
    EXPECT_TRUE(w.next_sync);
}

// Each case takes away one of the two things a sign-in needs, the stored token or the client id,
// and leaves the other in place.
TEST_F(StartUp, WithoutStoredTokenOrClientItStaysLocal) {
    struct Case {
        const char* name;
        bool token;
        bool client;
    } cases[] = {{"no token", false, true}, {"no client", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keys->token = c.token ? std::optional<std::string>(emu.issue_refresh_token()) : std::nullopt;
        w.config.client_id = c.client ? emu.oauth().client_id : "";
        w.config.paused = true;
        ASSERT_TRUE(database::set_meta(*w.db, "account_email", "user@example.com"));
        ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", *notes::paths::RelPath::parse("a.txt"), std::nullopt,
                                           "x", std::nullopt));
        // A state that start-up must overwrite is set first, so LocalOnly cannot be left over from
        // the default or from the previous pass.
        status->write([](status::SyncStatus& s) { s.state = SyncState::Error; });
        w.start_up();
        auto s = status->snapshot();
        EXPECT_FALSE(w.engine);
        EXPECT_EQ(s.state, SyncState::LocalOnly);  // not Paused: nothing to pause
        // This flag follows the client id alone: true for "no token", false for "no client".
        EXPECT_EQ(s.oauth_configured, c.client);
        EXPECT_FALSE(s.account);  // stored, but not shown while signed out
        // Open conflicts come from the database and are shown even while signed out.
        EXPECT_FALSE(s.conflicts.empty());
        EXPECT_FALSE(w.next_sync);
    }
}

TEST_F(StartUp, EngineThatCannotBeBuiltLeavesItsErrorAndNoDeadline) {
    keys->token = emu.issue_refresh_token();
    // A plain file stands where the database path needs a folder, so nothing can be opened or
    // created below it. The token is valid, so start-up gets as far as trying to build the engine.
    velmora::test::write_file(dir / "blocker", "x");
    w.db_path = dir / "blocker" / "sync.db";
    w.start_up();
    EXPECT_FALSE(w.engine);
    auto s = status->snapshot();
    EXPECT_EQ(s.state, SyncState::Error);
    EXPECT_TRUE(s.message);
    EXPECT_FALSE(w.next_sync);
}

}  // namespace
}  // namespace velmora::sync::worker::test
