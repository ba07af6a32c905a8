// The worker's side of a sync run: the state while it runs, the status it
// leaves for each outcome, the sync log and the time of the next run.
#include "sync/messages/messages.hpp"
#include "sync/engine/run_messages.hpp"
#include "sync/worker/worker_fixture.hpp"

namespace velmora::sync::worker::testing {
namespace {

namespace Msg = messages::Msg;
using config::Language;
using engine::SyncResult;
using velmora::testing::Fault;

// The delay is 30 s doubled once per earlier failure, so 4 gives 480 s, and 5 would give 960 s but
// is held at 600 s. The counts 40 and 4000000000 would overflow a plain shift or multiplication,
// so the cap has to hold for them as well.
TEST(RetryDelay, DoublesFromThirtySecondsUpToTenMinutes) {
    const std::pair<std::uint32_t, std::chrono::seconds> table[] = {
        {0, 30s}, {1, 60s}, {2, 120s}, {3, 240s}, {4, 480s}, {5, 600s}, {6, 600s}, {40, 600s}, {4000000000u, 600s}};
    for (auto [failures, delay] : table) EXPECT_EQ(retry_delay(failures), delay) << failures;
}

// Gives the TEST_F cases a suite of their own. The table tests use plain TEST and build a
// WorkerWorld per row instead, because a fixture object lives for the whole test and would carry
// state from one row to the next.
struct RunSync : WorkerFixture {};

// Each row prepares a fresh world, runs one sync and compares everything the run leaves behind:
// state, message, log, deadline, failure count, confirmation and pending count.
TEST(RunSyncOutcome, EachFailureClass) {
    struct Case {
        const char* name;
        std::function<void(WorkerWorld&)> arrange;
        std::optional<SyncError> error;  // the exact error when the case knows it
        SyncState state;
        // Checked both ways: true means the status message must also be in the sync log at level
        // Error, false means it must not be. Being offline is the one failure here that stays out
        // of the log.
        bool logged;
        std::optional<std::chrono::seconds> delay;  // none: no next run
        // The deletion counts the status must ask about. Without a value, the pair (1, 2) planted
        // before the run has to be gone.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> confirmation;
        std::uint64_t pending;  // counted after the failure
    };
    // The inner lambda holds its own copy of the error, since the parameter is gone by the time
    // the row is arranged.
    auto failing = [](SyncError e) { return [e](WorkerWorld& f) { f.fail_uploads_with(e); }; };
    const Case cases[] = {
        {"network", failing(DriveError::network("down")), SyncError(DriveError::network("down")), SyncState::Offline,
         false, 30s, std::nullopt, 1},
        {"auth", failing(DriveError::auth("revoked")), SyncError(DriveError::auth("revoked")),
         SyncState::AuthRequired, true, std::nullopt, std::nullopt, 1},
        {"rate limit", failing(DriveError::rate_limited("slow")), SyncError(DriveError::rate_limited("slow")),
         SyncState::Error, true, 30s, std::nullopt, 1},
        {"server", failing(DriveError::server(503, "busy")), SyncError(DriveError::server(503, "busy")),
         SyncState::Error, true, 30s, std::nullopt, 1},
        {"api", [](WorkerWorld& f) { f.emu.push_fault(Fault::on("", "/drive/v3/").status_code(400)); }, std::nullopt,
         SyncState::Error, true, 300s, std::nullopt, 0},
        {"local", [](WorkerWorld& f) { engine::testing::fs::remove_all(f.notes); }, std::nullopt, SyncState::Error,
         true, 300s, std::nullopt, 0},
        {"large deletion",
         [](WorkerWorld& f) {
             // Deleting 10 of 19 synced notes is what makes the run stop and ask. The same two
             // numbers come back in the error, in the confirmation and, as 10, in the pending
             // count.
             f.synced(19);
             f.delete_local(10);
         },
         SyncError::large_deletion(10, 19), SyncState::NeedsConfirmation, true, std::nullopt,
         std::make_pair(std::uint64_t{10}, std::uint64_t{19}), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerWorld f;
        c.arrange(f);
        // An earlier run's confirmation and a later deadline, both to be
        // replaced (or, without a next run, the deadline kept).
        f.w.status->write([](status::SyncStatus& s) { s.confirm_deletion = std::make_pair(1u, 2u); });
        // The deadlines below are compared exactly with this time plus the delay, which works
        // because the worker reads the test's clock and not the real one.
        const auto start = f.clock->t;
        const auto earlier_deadline = start + 10000s;
        f.w.next_sync = earlier_deadline;
        // A permission left in place could let the large deletion through, and that row would then
        // never reach NeedsConfirmation.
        f.w.allowed_deletion.reset();

        f.w.run_sync();

        auto s = f.st();
        // Has to be an ASSERT, as front() on an empty vector is undefined.
        ASSERT_FALSE(f.states.empty());
        EXPECT_EQ(f.states.front(), SyncState::Syncing);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.confirm_deletion, c.confirmation);
        ASSERT_TRUE(s.message);
        // The "api" and "local" rows give no exact error, so for them it is enough that a message
        // exists and that the log agrees with it.
        if (c.error) {
            EXPECT_EQ(*s.message, Msg::sync_error(Language::En, *c.error));
        }
        EXPECT_EQ(f.logged(database::LogLevel::Error, *s.message), c.logged);
        // A failure that plans another run also raises the failure count from 0 to 1. Sign-in and
        // confirmation wait for the user, so those rows keep the deadline of 10000 s and a count
        // of 0.
        if (c.delay) {
            EXPECT_EQ(f.w.next_sync, start + *c.delay);
            EXPECT_EQ(f.w.failures, 1u);
        } else {
            EXPECT_EQ(f.w.next_sync, earlier_deadline);
            EXPECT_EQ(f.w.failures, 0u);
        }
        EXPECT_EQ(s.pending, c.pending);
    }
}

// The delay is taken from the count as it was before the run, and the count goes up afterwards: 4
// gives 480 s and becomes 5, then 5 gives 600 s and becomes 6. Raising the count first would
// already give 600 s in the first run.
TEST_F(RunSync, BackOffCountsFromTheFailuresBeforeThisOne) {
    fail_uploads_with(DriveError::server(502, "bad gateway"));
    w.failures = 4;
    w.run_sync();
    EXPECT_EQ(w.next_sync, clock->t + 480s);
    EXPECT_EQ(w.failures, 5u);
    w.run_sync();
    EXPECT_EQ(w.next_sync, clock->t + 600s);
    EXPECT_EQ(w.failures, 6u);
}

// With automatic sync on, a count of 2 would plan a run in 120 s and become 3. With it off, the
// status still reports the failure, but the count stays 2 and no deadline appears.
TEST_F(RunSync, WithoutAutomaticSyncAFailureMovesNeitherCountNorDeadline) {
    fail_uploads_with(DriveError::network("down"));
    w.config.auto_sync = false;
    w.failures = 2;
    w.run_sync();
    EXPECT_EQ(st().state, SyncState::Offline);
    EXPECT_EQ(w.failures, 2u);
    EXPECT_FALSE(w.next_sync);
}

// The status and the log must carry the same text in the configured language, so neither may fall
// back to English.
TEST_F(RunSync, MessagesFollowTheWorkersLanguage) {
    const SyncError error(DriveError::rate_limited("slow"));
    fail_uploads_with(error);
    w.config.language = config::Language::Zh;
    w.run_sync();
    EXPECT_EQ(st().message, Msg::sync_error(Language::Zh, error));
    EXPECT_TRUE(logged(database::LogLevel::Error, Msg::sync_error(Language::Zh, error)));
}

// With automatic sync, a success leaves the earlier of the existing deadline and now plus 300 s:
// 10 s stays, 1000 s shrinks to 300 s. Without it the deadline isn't touched, whether it is set or
// not.
TEST(RunSyncOutcome, SuccessClearsTheLastProblemAndKeepsOnlyAnEarlierDeadline) {
    struct Case {
        std::optional<std::chrono::seconds> before;  // deadline set before the run, from now
        bool auto_sync;
        std::optional<std::chrono::seconds> after;
    } cases[] = {{std::nullopt, true, 300s}, {10s, true, 10s}, {1000s, true, 300s}, {std::nullopt, false, std::nullopt},
                 {1000s, false, 1000s}};
    for (const auto& c : cases) {
        // In the trace, -1 stands for a row that starts without a deadline.
        SCOPED_TRACE(::testing::Message() << (c.before ? c.before->count() : -1) << " auto " << c.auto_sync);
        WorkerWorld f;
        f.w.config.auto_sync = c.auto_sync;
        f.w.failures = 3;
        f.w.status->write([](status::SyncStatus& s) {
            s.message = "old problem";
            s.pending = 7;
            s.confirm_deletion = std::make_pair(12u, 20u);
        });
        const auto start = f.clock->t;
        if (c.before) f.w.next_sync = start + *c.before;
        f.w.run_sync();
        auto s = f.st();
        EXPECT_EQ(s.state, SyncState::Synced);
        EXPECT_FALSE(s.message || s.confirm_deletion);
        EXPECT_EQ(s.pending, 0u);
        EXPECT_TRUE(s.last_sync);  // refreshed from sync.db
        // The run changed no local file, so the counter that a run with changed files raises to 1
        // stays at 0.
        EXPECT_EQ(s.change_counter, 0u);
        EXPECT_EQ(f.w.failures, 0u);
        if (c.after)
            EXPECT_EQ(f.w.next_sync, start + *c.after);
        else
            EXPECT_FALSE(f.w.next_sync);
    }
}

// Errors of single items don't fail the run. It ends Synced with the failure count at 0, and the
// two notes show only in the message and the pending count, although their errors are of different
// kinds.
TEST_F(RunSync, FailedItemsAreReportedWithThePendingCount) {
    unsynced_note();
    write("b.txt", "also new");
    script([](const Action& a, SyncReport&) -> SyncResult<ActionOutcome> {
        if (a.path.str() == "a.txt") return SyncError(DriveError::forbidden("no"));
        return SyncError::local("disk full");
    });
    w.run_sync();
    auto s = st();
    EXPECT_EQ(s.state, SyncState::Synced);
    EXPECT_EQ(s.message, Msg::items_failed(Language::En, 2));
    EXPECT_EQ(s.pending, 2u);
    EXPECT_EQ(w.failures, 0u);
}

TEST_F(RunSync, OpenConflictsAndChangedFilesShowAfterSuccess) {
    unsynced_note();
    script([](const Action& a, SyncReport& r) -> SyncResult<ActionOutcome> {
        r.changed.push_back(a.path.str());  // every pass "writes" the note again
        return ActionOutcome::Done;
    });
    // The row names no copy file, so the closing of conflicts whose copy is gone, tested below,
    // doesn't apply and it is still open at the end.
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("a.txt"), std::nullopt, "both edited",
                                       std::nullopt));
    w.run_sync();
    auto s = st();
    EXPECT_EQ(s.state, SyncState::Conflict);
    EXPECT_EQ(s.conflicts.size(), 1u);
    // The scripted action claims to be done without syncing anything, so the note is planned again
    // in a later pass. The changed list therefore gets several entries, and the counter must still
    // rise by one only.
    EXPECT_GT(seen.size(), 1u);
    EXPECT_EQ(s.change_counter, 1u);  // one per run, however many files
    // The order of updates: Syncing, finished (still Syncing), the
    // database view, then the end state.
    EXPECT_EQ(states, (std::vector<SyncState>{SyncState::Syncing, SyncState::Syncing, SyncState::Syncing,
                                              SyncState::Conflict}));
}

TEST_F(RunSync, ConflictsWhoseCopyIsGoneCloseAtTheEndOfTheRun) {
    // One copy deleted by hand before the run, one resolved on the other
    // device (gone) between runs: each run leaves only the rows whose copy
    // is still there, and the state follows them. A note beside the copy
    // keeps the copy's removal from being every synced note.
    write("keep.txt", "kept");
    write("n_conflict_pc_1.txt", "theirs");
    // This copy is never written to disk, so the first run already closes the row. The copy of
    // n.txt exists and keeps its row open until it is removed below.
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("m.txt"),
                                       engine::testing::rp("m_conflict_pc_1.txt"), "both edited", "pc"));
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("n.txt"),
                                       engine::testing::rp("n_conflict_pc_1.txt"), "both edited", "pc"));
    w.run_sync();
    ASSERT_EQ(st().conflicts.size(), 1u);
    EXPECT_EQ(st().conflicts[0].path, "n.txt");
    EXPECT_EQ(st().state, SyncState::Conflict);

    engine::testing::fs::remove(notes / "n_conflict_pc_1.txt");
    w.run_sync();
    EXPECT_TRUE(st().conflicts.empty());
    EXPECT_EQ(st().state, SyncState::Synced);
}

// Notes the sync leaves alone (over the size limit here and in Drive) are
// told once in the log the Cloud Sync window shows, and every run still
// ends clean: Synced, no message, nothing pending.
TEST_F(RunSync, NotesLeftOutAreToldOnceAndTheStatusStaysClean) {
    // 1048577 bytes, one more than 1 MB, so the note is just past the limit.
    const std::string over((std::size_t{1} << 20) + 1, 'x');
    write("big here.txt", over);
    emu.add_file("big in drive.txt", *steps(eng()).ensure_root(), over);
    // Three runs over the same two notes show that the warnings aren't repeated: the list below
    // has to hold exactly one per note.
    for (int run = 0; run < 3; ++run) {
        w.run_sync();
        auto s = st();
        EXPECT_EQ(s.state, SyncState::Synced) << run;
        EXPECT_FALSE(s.message) << *s.message;
        EXPECT_EQ(s.pending, 0u);
    }
    std::vector<std::string> warned;
    for (const auto& row : st().log)
        if (row.level == database::LogLevel::Warn) warned.push_back(row.message);
    // Sorted so that the check doesn't depend on which of the two notes was reported first.
    std::sort(warned.begin(), warned.end());
    EXPECT_EQ(warned, (std::vector<std::string>{
                          "big here.txt is larger than the size limit (1 MB); it is not synced.",
                          "big in drive.txt in Google Drive is larger than the size limit (1 MB); it is not downloaded."}));
}

// Such a call has to leave before its first step: no state is written, no request is sent, and the
// failure count and the deletion permission survive for a run that really starts.
TEST(RunSyncOutcome, NothingHappensWithoutEngineOrWhilePaused) {
    for (bool paused : {false, true}) {
        WorkerWorld f;
        if (paused)
            f.w.config.paused = true;
        else
            f.w.engine.reset();
        f.w.allowed_deletion = engine::SyncError::LargeDeletion{10, 19};
        f.w.failures = 2;
        f.w.run_sync();
        EXPECT_TRUE(f.states.empty());
        EXPECT_TRUE(f.w.allowed_deletion);
        EXPECT_EQ(f.w.failures, 2u);
        EXPECT_FALSE(f.w.next_sync);
        EXPECT_TRUE(f.emu.requests().empty());
    }
}

// The permission is spent even if the run never gets as far as deleting. The first run fails
// offline with it, so the second has to ask about the same 10 of 19 notes again.
TEST_F(RunSync, EveryStartedRunUsesUpTheDeletionPermission) {
    synced(19);
    delete_local(10);
    w.allowed_deletion = engine::SyncError::LargeDeletion{10, 19};
    emu.push_fault(Fault::on("", "/drive/v3/").dropped().repeat(50));
    w.run_sync();
    EXPECT_EQ(st().state, SyncState::Offline);
    EXPECT_FALSE(w.allowed_deletion);
    // Faults not yet used up would keep the second run offline too, and it could not reach the
    // deletion check.
    emu.clear_faults();
    w.run_sync();
    EXPECT_EQ(st().state, SyncState::NeedsConfirmation);
    EXPECT_EQ(st().confirm_deletion, std::make_pair(std::uint64_t{10}, std::uint64_t{19}));
}

}  // namespace
}  // namespace velmora::sync::worker::testing
