// The worker loop on a virtual clock: the schedule of automatic runs, the
// handling of every command and the end of the loop.
#include "sync/database/conflicts.hpp"
#include "sync/worker/worker_fixture.hpp"

namespace velmora::sync::worker::testing {
namespace {

using engine::SyncResult;

struct Loop : WorkerFixture {};

// Relative to the start, the changes come at 0 to 9 s and each moves the deadline to three seconds
// after itself. The first deadline, at 3 s, would fall inside the loop if later changes did not
// replace it.
TEST_F(Loop, LocalChangesPostponeTheRunUntilThreeSecondsAfterTheLast) {
    Instant last{};
    for (int i = 0; i < 10; ++i) {
        tx.send(command::LocalChanged{});
        last = clock->t;
        ASSERT_TRUE(pass(1s));
    }
    EXPECT_TRUE(runs.empty());
    // The clock stands at 10 s and the last change was at 9 s, so this horizon is 12 s, exactly
    // the deadline. A deadline on the horizon still fires, which is why the run is expected within
    // this call.
    ASSERT_TRUE(pass(2s));
    EXPECT_EQ(runs, std::vector<Instant>{last + 3s});
    EXPECT_EQ(st().state, SyncState::Synced);
}

TEST_F(Loop, ALocalChangeMovesADueRunThreeSecondsLater) {
    const auto signed_in = clock->t;
    w.next_sync = signed_in;  // as a sign-in leaves it
    // The run is already due, but the virtual clock hands out queued commands before it looks at
    // the deadline, so the change is handled first and moves the run.
    tx.send(command::LocalChanged{});
    ASSERT_TRUE(pass(10s));
    EXPECT_EQ(runs, std::vector<Instant>{signed_in + 3s});
}

TEST_F(Loop, SuccessfulRunsFollowTheInterval) {
    w.next_sync = clock->t;
    // Runs fall at 0, 300, 600 and 900 s, which gives three gaps; the next one, at 1200 s, lies
    // beyond the horizon of 901 s.
    ASSERT_TRUE(pass(3 * 300s + 1s));
    EXPECT_EQ(gaps(), (std::vector<std::chrono::seconds>{300s, 300s, 300s}));
}

TEST_F(Loop, TransientFailuresBackOffAndSyncNowStartsTheCountAgain) {
    fail_uploads_with(DriveError::network("down"));
    w.next_sync = clock->t;
    // The wait doubles from 30 s with each failure and is capped at 600 s, where doubling 480
    // would give 960. The sum is 2130 s, so the eighth run falls exactly on the horizon and is
    // counted in failures.
    ASSERT_TRUE(pass(30s + 60s + 120s + 240s + 480s + 600s + 600s));
    EXPECT_EQ(gaps(), (std::vector<std::chrono::seconds>{30s, 60s, 120s, 240s, 480s, 600s, 600s}));
    EXPECT_EQ(w.failures, 8u);
    EXPECT_EQ(st().state, SyncState::Offline);

    runs.clear();
    // The manual run starts at once and resets the count, so its own failure is the first again
    // and the next wait is 30 s. Without the reset the wait would still be 600 s and no second run
    // would fit into the 31 s.
    tx.send(command::SyncNow{});
    ASSERT_TRUE(pass(31s));
    EXPECT_EQ(gaps(), std::vector<std::chrono::seconds>{30s});  // the manual run, then 30 s
}

// A failure that is neither transient nor an authentication error does not back off: runs at 0,
// 300 and 600 s keep the normal interval, the last one right on the horizon.
TEST_F(Loop, OtherFailuresRetryAtTheInterval) {
    engine::testing::fs::remove_all(notes);  // every run fails locally
    w.next_sync = clock->t;
    ASSERT_TRUE(pass(600s));
    EXPECT_EQ(gaps(), (std::vector<std::chrono::seconds>{300s, 300s}));
    EXPECT_EQ(st().state, SyncState::Error);
}

TEST_F(Loop, NoRunAfterAnAuthenticationFailureUntilALocalChange) {
    fail_uploads_with(DriveError::auth("revoked"));
    w.next_sync = clock->t;
    // Long enough for more than thirty intervals, so a retry of any scheduled kind would show up
    // as a second run. The failure clears next_sync, and only the local change below arms it
    // again.
    ASSERT_TRUE(pass(10000s));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(st().state, SyncState::AuthRequired);
    EXPECT_FALSE(w.next_sync);

    const auto changed = clock->t;
    tx.send(command::LocalChanged{});
    ASSERT_TRUE(pass(10s));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1], changed + 3s);
}

TEST_F(Loop, LargeDeletionWaitsForConsentThenRunsOnceWithIt) {
    synced(19);
    delete_local(10);
    // Installed after synced(), so that the set-up run uses the engine's own runner and leaves
    // nothing in seen.
    script([](const Action&, SyncReport&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
    w.next_sync = clock->t;
    ASSERT_TRUE(pass(10000s));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(st().state, SyncState::NeedsConfirmation);
    EXPECT_EQ(st().confirm_deletion, std::make_pair(std::uint64_t{10}, std::uint64_t{19}));
    // The run stopped at the question before a single action reached the runner, and it was not
    // repeated while the question stood open.
    EXPECT_TRUE(seen.empty());

    tx.send(command::AllowDeletionAndSync{});
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(runs.size(), 2u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().kind, ActionKind::TrashRemote);
    // The consent is used up by the one run it was given for; a later large deletion has to be
    // confirmed anew.
    EXPECT_FALSE(w.allowed_deletion);
    EXPECT_FALSE(st().confirm_deletion);
}

TEST_F(Loop, PausedWorkerRunsNothingAndKeepsTheConsentForLater) {
    synced(19);
    delete_local(10);
    script([](const Action&, SyncReport&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
    // The question is put into the status by hand, because the worker is paused before a run could
    // raise it. AllowDeletionAndSync takes the counts to consent to from here.
    w.status->write([](status::SyncStatus& s) {
        s.state = SyncState::NeedsConfirmation;
        s.confirm_deletion = std::make_pair(10u, 19u);
    });
    // A nonzero count makes it visible that SyncNow resets the failures even while paused, when it
    // starts no run.
    w.failures = 4;
    w.next_sync = clock->t;
    tx.send(command::SetPaused{true});
    ASSERT_TRUE(pass(1s));
    EXPECT_TRUE(w.config.paused);
    EXPECT_EQ(st().state, SyncState::Paused);

    // Remembers how many repaints there were, both to show that SyncNow causes none and to find
    // the later ones by index.
    const auto repaints = states.size();
    tx.send(command::SyncNow{});
    ASSERT_TRUE(pass(1000s));
    EXPECT_EQ(w.failures, 0u);
    EXPECT_EQ(states.size(), repaints);  // the status did not change
    tx.send(command::AllowDeletionAndSync{});
    ASSERT_TRUE(pass(1000s));
    EXPECT_TRUE(runs.empty());
    EXPECT_FALSE(st().confirm_deletion);
    // While paused, the consent is kept in the worker together with its counts, and the question
    // disappears from the status.
    EXPECT_EQ(w.allowed_deletion, (engine::SyncError::LargeDeletion{10, 19}));

    const auto resumed = clock->t;
    tx.send(command::SetPaused{false});
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(runs, std::vector<Instant>{resumed});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().kind, ActionKind::TrashRemote);
    // Index repaints is the repaint that cleared the question, so the next one comes from the
    // resume: it shows Connected before the run turns it into Syncing.
    EXPECT_EQ(states.at(repaints + 1), SyncState::Connected);  // after the confirmation was cleared
    EXPECT_FALSE(w.config.paused);
}

// Without an engine a due deadline and SyncNow start nothing. The pause flag still follows the
// commands, but no repaint happens, so the shown state stays LocalOnly while config.paused is
// true.
TEST_F(Loop, WithoutEngineCommandsChangeOnlyTheWorkersCopy) {
    w.engine.reset();
    w.next_sync = clock->t;
    tx.send(command::SyncNow{});
    tx.send(command::LocalChanged{});
    tx.send(command::SetPaused{true});
    ASSERT_TRUE(pass(100s));
    EXPECT_TRUE(w.config.paused);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(st().state, SyncState::LocalOnly);
    tx.send(command::SetPaused{false});
    ASSERT_TRUE(pass(100s));
    EXPECT_FALSE(w.config.paused);
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(emu.requests().empty());
}

// With automatic sync off, a local change plans no run; it only refreshes the pending count, here
// the two notes that Drive lacks.
TEST_F(Loop, LocalChangeWithoutAutomaticSyncCountsWhatWaits) {
    w.config.auto_sync = false;
    write("a.txt", "one");
    write("b.txt", "two");
    tx.send(command::LocalChanged{});
    ASSERT_TRUE(pass(100s));
    EXPECT_EQ(st().pending, 2u);
    EXPECT_FALSE(w.next_sync);
    EXPECT_TRUE(runs.empty());
}

TEST_F(Loop, ADeadlineSetWhileAutomaticSyncIsOffWaitsForItToComeOn) {
    w.config.auto_sync = false;
    w.next_sync = clock->t;
    ASSERT_TRUE(pass(3600s));
    EXPECT_TRUE(runs.empty());
    ASSERT_TRUE(w.next_sync);
    w.config.auto_sync = true;
    const auto on = clock->t;
    // The deadline is an hour old by now. It was kept but not waited for, and the clock does not
    // go back to it, so the run starts at the instant automatic sync came on.
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(runs, std::vector<Instant>{on});
}

TEST_F(Loop, DismissingTheLastConflictShowsSynced) {
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("a.txt"), std::nullopt, "x",
                                       std::nullopt));
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("b.txt"), std::nullopt, "y",
                                       std::nullopt));
    // Called directly rather than through the loop: the run finds the two open rows, lists them in
    // the status and ends in Conflict instead of Synced.
    w.run_sync();
    // A copy from the snapshot, so both ids stay usable after the status list has shrunk.
    auto open = st().conflicts;
    ASSERT_EQ(open.size(), 2u);
    ASSERT_EQ(st().state, SyncState::Conflict);

    tx.send(command::ResolveConflict{open[0].id});
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(st().conflicts.size(), 1u);
    EXPECT_EQ(st().state, SyncState::Conflict);
    tx.send(command::ResolveConflict{open[0].id});  // already resolved: nothing changes
    tx.send(command::ResolveConflict{open[1].id});
    ASSERT_TRUE(pass(1s));
    EXPECT_TRUE(st().conflicts.empty());
    EXPECT_EQ(st().state, SyncState::Synced);
}

// Only b's conflict copy exists on disk. The first look therefore closes the row for a and keeps
// Conflict; once b's copy is removed too, the second look closes the last row and shows Synced.
TEST_F(Loop, ALookAtTheConflictsClosesRowsWhoseCopyIsGone) {
    write("b_conflict_pc_1.txt", "theirs");
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("a.txt"),
                                       engine::testing::rp("a_conflict_pc_1.txt"), "x", "pc"));
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("b.txt"),
                                       engine::testing::rp("b_conflict_pc_1.txt"), "y", "pc"));
    w.refresh_db_status(true);
    w.status->write([](status::SyncStatus& s) { s.state = SyncState::Conflict; });
    tx.send(command::CloseGoneConflicts{});
    ASSERT_TRUE(pass(1s));
    ASSERT_EQ(st().conflicts.size(), 1u);
    EXPECT_EQ(st().state, SyncState::Conflict);

    engine::testing::fs::remove(notes / "b_conflict_pc_1.txt");
    tx.send(command::CloseGoneConflicts{});
    ASSERT_TRUE(pass(1s));
    EXPECT_TRUE(st().conflicts.empty());
    EXPECT_EQ(st().state, SyncState::Synced);
}

// Closing the last conflict leads to Synced only from the Conflict state. An Error has another
// cause, so it stays although the list is now empty.
TEST_F(Loop, DismissingAConflictInAnotherStateKeepsTheState) {
    ASSERT_TRUE(database::add_conflict(*w.db, "edit_edit", engine::testing::rp("a.txt"), std::nullopt, "x",
                                       std::nullopt));
    w.refresh_db_status(true);
    w.status->write([](status::SyncStatus& s) { s.state = SyncState::Error; });
    tx.send(command::ResolveConflict{st().conflicts.at(0).id});
    ASSERT_TRUE(pass(1s));
    EXPECT_TRUE(st().conflicts.empty());
    EXPECT_EQ(st().state, SyncState::Error);
}

TEST_F(Loop, WithoutDatabaseDismissingRechecksTheConflictsShown) {
    w.db.reset();
    w.status->write([](status::SyncStatus& s) { s.state = SyncState::Conflict; });
    // There is no row to resolve, yet the command still compares the state with the list in the
    // status, which is empty, and so leaves Conflict.
    tx.send(command::ResolveConflict{1});
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(st().state, SyncState::Synced);  // the status listed none
}

TEST_F(Loop, ShutdownDuringARunTakesEffectAfterIt) {
    unsynced_note();
    // The runner is called from within a turn of the loop on this same thread, so both commands
    // wait in the channel until the run returns. The forbidden error ends just this action, not
    // the run, which still finishes as Synced.
    script([this](const Action&, SyncReport&) -> SyncResult<ActionOutcome> {
        tx.send(command::Shutdown{});  // the window closes meanwhile
        tx.send(command::LocalChanged{});
        return SyncError(DriveError::forbidden("no"));
    });
    tx.send(command::SyncNow{});
    EXPECT_FALSE(pass(100s));  // ended by the Shutdown, not by running idle
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(st().state, SyncState::Synced);  // the run finished
    EXPECT_TRUE(rx.try_recv().has_value());    // what came after Shutdown stays unread
}

TEST_F(Loop, TheConsentHoldsOnlyForTheCountsTheUserConfirmed) {
    synced(19);
    delete_local(10);
    script([](const Action&, SyncReport&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
    w.next_sync = clock->t;
    ASSERT_TRUE(pass(1s));
    ASSERT_EQ(st().confirm_deletion, std::make_pair(std::uint64_t{10}, std::uint64_t{19}));
    // The pause comes first so that the consent is stored; without it the command would run the
    // deletion at once and leave no time for the counts to change.
    tx.send(command::SetPaused{true});
    tx.send(command::AllowDeletionAndSync{});
    ASSERT_TRUE(pass(1s));

    // One more note goes before the run that the consent was for.
    engine::testing::fs::remove(notes / "n10.txt");
    tx.send(command::SetPaused{false});
    ASSERT_TRUE(pass(1s));
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_TRUE(seen.empty()) << "nothing deleted on a consent given for 10 of 19";
    EXPECT_EQ(st().state, SyncState::NeedsConfirmation);
    // delete_local(10) removed n0 to n9, and n10 makes it 11 of 19. That differs from the 10 of 19
    // agreed to, so the run asks again with the new counts and the old consent is dropped.
    EXPECT_EQ(st().confirm_deletion, std::make_pair(std::uint64_t{11}, std::uint64_t{19}));
    EXPECT_FALSE(w.allowed_deletion);
}

TEST_F(Loop, PauseSignOutAndANewNotesFolderTakeTheConsentBack) {
    struct Case {
        const char* name;
        std::function<void(Loop&)> event;
    };
    const Case cases[] = {
        {"paused again", [](Loop& t) { t.tx.send(command::SetPaused{true}); }},
        {"another notes folder",
         [](Loop& t) {
             // A copy of the current settings in which the folder is the one difference, so losing
             // the consent can only come from that.
             SyncConfig next = t.w.config;
             next.notes_dir = t.notes / "elsewhere";
             t.tx.send(command::UpdateSettings{next});
         }},
        // Last: it ends the engine.
        {"signed out",
         [](Loop& t) {
             // Callbacks that find no entry and return a default Status, so signing out does not
             // depend on the system's keychain.
             t.w.keychain = Keychain{[] { return std::optional<std::string>(); }, [](const std::string&) { return Status{}; },
                                     [] { return Status{}; }};
             t.tx.send(command::SignOut{false});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round needs a fresh consent, as the event before took the last one back. Being
        // paused keeps a run from using it up, and the assertion before the event makes sure there
        // is something to lose.
        w.config.paused = true;
        w.status->write([](status::SyncStatus& s) {
            s.state = SyncState::NeedsConfirmation;
            s.confirm_deletion = std::make_pair(10u, 19u);
        });
        tx.send(command::AllowDeletionAndSync{});
        ASSERT_TRUE(pass(1s));
        ASSERT_EQ(w.allowed_deletion, (engine::SyncError::LargeDeletion{10, 19}));
        c.event(*this);
        ASSERT_TRUE(pass(1s));
        EXPECT_FALSE(w.allowed_deletion);
    }
}

TEST_F(Loop, ACommandAndADueDeadlineAreBothHandled) {
    w.next_sync = clock->t;
    tx.send(command::SetPaused{false});
    ASSERT_TRUE(pass(1s));
    // The command is taken first and the deadline in a following turn; together they give one run,
    // not two.
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(st().state, SyncState::Synced);
}

TEST(LoopEnd, QueuedCommandsAreHandledBeforeAClosedChannelEndsTheLoop) {
    auto [tx, rx] = utils::channel<Command>();
    Worker w;  // the real clock
    w.status = std::make_shared<status::SharedStatus>();
    w.status->write([](status::SyncStatus& s) { s.confirm_deletion = std::make_pair(10u, 19u); });
    tx.send(command::SetPaused{true});
    tx.send(command::AllowDeletionAndSync{});
    tx.send(command::SyncNow{});
    { auto gone = std::move(tx); }
    int turns = 0;
    while (w.turn(rx)) ++turns;
    // Each command takes one turn that returns true; the fourth turn finds the channel empty and
    // closed and returns false, which is not counted. The consent outlasts the SyncNow after it
    // because the worker is paused.
    EXPECT_EQ(turns, 3);
    EXPECT_TRUE(w.config.paused);
    EXPECT_EQ(w.allowed_deletion, (engine::SyncError::LargeDeletion{10, 19}));
}

TEST(LoopEnd, ShutdownEndsTheLoopAndLeavesLaterCommandsQueued) {
    auto [tx, rx] = utils::channel<Command>();
    Worker w;
    w.status = std::make_shared<status::SharedStatus>();
    tx.send(command::SetPaused{true});
    tx.send(command::Shutdown{});
    tx.send(command::SetPaused{false});
    while (w.turn(rx)) {
    }
    // Still true because the SetPaused{false} behind the Shutdown was not carried out; it can
    // still be read from the channel.
    EXPECT_TRUE(w.config.paused);
    EXPECT_TRUE(rx.try_recv().has_value());
}

TEST(MonotonicClock, WakesForACommandADeadlineOrAClosedChannel) {
    auto clock = monotonic_clock();
    auto [tx, rx] = utils::channel<Command>();
    // A deadline in the past is due at once.
    EXPECT_EQ(clock->wait(rx, clock->now() - 1s).kind, Wakeup::Kind::Deadline);
    EXPECT_EQ(clock->wait(rx, clock->now() + 20ms).kind, Wakeup::Kind::Deadline);
    tx.send(command::SyncNow{});
    // The deadline is an hour away in real time, so this returns promptly only if a queued command
    // ends the wait. The same holds for the closed channel below.
    auto w = clock->wait(rx, clock->now() + 3600s);
    ASSERT_EQ(w.kind, Wakeup::Kind::Command);
    EXPECT_TRUE(std::holds_alternative<command::SyncNow>(*w.command));
    tx.send(command::LocalChanged{});
    // Without a deadline, just a command or the closing of the channel can end the wait.
    EXPECT_EQ(clock->wait(rx, std::nullopt).kind, Wakeup::Kind::Command);
    { auto gone = std::move(tx); }
    EXPECT_EQ(clock->wait(rx, clock->now() + 3600s).kind, Wakeup::Kind::Closed);
    EXPECT_EQ(clock->wait(rx, std::nullopt).kind, Wakeup::Kind::Closed);
}

}  // namespace
}  // namespace velmora::sync::worker::testing
