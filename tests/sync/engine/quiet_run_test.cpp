// Runs with nothing to do: once a run's plan found nothing left, the next
// runs end without planning while nothing changed, and every kind of
// change after such a quiet run is still synced by the run that follows.
#include <chrono>
#include <functional>
#include <thread>

#include "notes/watcher.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/db_move_journal.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/move_journal.hpp"
#include "sync/database/time_stamp.hpp"
#include "sync/engine/engine_fixture.hpp"

namespace velmora::sync::engine::testing {
namespace {

// An engine whose folder watcher tells it what changed, as in the app.
struct QuietWorld : EngineWorld {
    // The one object the watcher writes to and the engine reads from. It is shared so that it
    // outlives a watcher a test tears down, and the next watcher can go on filling the same feed.
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    // Optional so that a case can destroy the watcher in the middle of a test, which leaves the
    // engine running with nobody reporting local changes.
    std::optional<notes::watcher::NotesWatcher> watcher;
    std::string root_id = root();

    QuietWorld() {
        watch();
        engine->set_change_feed(changes);
    }

    // Called by the constructor and again by the case that stops the watcher, so it must hand over
    // the existing feed, not a new one. The callback is empty because only the feed matters here.
    // A failed ASSERT returns from this method alone, and the caller carries on.
    void watch() {
        auto started = notes::watcher::NotesWatcher::start(notes, [](std::vector<RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(changes);
    }
    // A failed run is recorded as a test failure but does not stop the test: the caller gets an
    // empty report in place of the missing one. A later check on a counter may then fail as well,
    // so read the first failure.
    SyncReport run() {
        auto report = engine->sync(false);
        EXPECT_TRUE(report) << (report ? "" : ::testing::PrintToString(report.error()));
        return report ? *report : SyncReport{};
    }
    // A running total kept by the engine. Tests compare the value before and after a run and don't
    // rely on its absolute size.
    std::uint64_t plans() { return steps(*engine).plans(); }
    // One more run that must end without planning.
    void expect_quiet_run(const char* why) {
        // The count is taken right before the run, so only this run can move it. A quiet run still
        // reports one round, so rounds alone would not show that planning was skipped.
        const std::uint64_t before = plans();
        EXPECT_EQ(run().rounds, 1u) << why;
        EXPECT_EQ(plans(), before) << why;
    }
    // The Drive item at a "/"-joined path under the app folder.
    std::optional<velmora::testing::EmuFile> drive_item(const std::string& path) {
        std::string parent = root_id;
        std::size_t from = 0;
        // Walks one folder per slash. For "Box/move.txt" the first pass looks up "Box" under the
        // app folder and sets from to 4; no slash is left, so "move.txt" is then looked up inside
        // Box. A missing or trashed folder on the way ends the search with nullopt.
        for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            auto folder = emu.find(parent, path.substr(from, slash - from));
            if (!folder || folder->trashed) return std::nullopt;
            parent = folder->id;
        }
        auto item = emu.find(parent, path.substr(from));
        // A trashed item counts as absent, so a deletion that only moves the file to Drive's trash
        // satisfies the checks for nullopt.
        if (!item || item->trashed) return std::nullopt;
        return item;
    }
    std::optional<std::string> drive_at(const std::string& path) {
        auto item = drive_item(path);
        return item ? std::optional<std::string>(item->content) : std::nullopt;
    }
    // Compares the stored paths letter for letter, so an entry that differs only in case is not a
    // match.
    bool has_entry(const std::string& path) {
        auto all = entries();
        return std::any_of(all.begin(), all.end(), [&](const auto& e) { return e.local_path.str() == path; });
    }
};

TEST(QuietRun, RunsAfterASettledRunDoNotPlanYetAreStamped) {
    QuietWorld w;
    w.write("a.txt", "alpha");
    w.write("Box/b.txt", "beta");
    // The two notes are counted; the folder Box, which has to be created as well, is not.
    ASSERT_EQ(w.run().uploaded, 2u);
    const std::uint64_t scans = steps(*w.engine).scans();
    // Drive's feed now reads the two creations back: rows as they are.
    w.expect_quiet_run("the uploads' own changes in the feed change nothing");
    // A quiet run must not even walk the notes folder: with the watcher's feed in place, the scan
    // count stays where the uploading run left it.
    EXPECT_EQ(steps(*w.engine).scans(), scans);

    // The stamp has whole seconds: wait for the next one.
    const auto stamped = w.meta(database::kMetaLastSyncAt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline keeps a stamp that never moves from hanging the test. After ten seconds the
    // loop gives up, and the check that the stamp has changed reports the failure.
    while (database::now_stamp() == stamped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w.emu.clear_requests();
    w.expect_quiet_run("nothing changed anywhere");
    EXPECT_NE(w.meta(database::kMetaLastSyncAt), stamped) << "a quiet run is stamped";
    // What a quiet run may cost on the network: reading the change feed, looking at the app folder
    // itself and, if needed, fetching a token. A listing or an upload would show up here as
    // another path.
    for (const auto& r : w.emu.requests())
        EXPECT_TRUE(r.path == "/drive/v3/changes" || r.path == "/drive/v3/files/" + w.root_id || r.path == "/token")
            << r.method << " " << r.path;
    w.expect_quiet_run("and again");

    // A download leaves work for another look; the pass after it plans
    // nothing, and that settles the runs after it too.
    w.emu.add_file("c.txt", w.root_id, "from Drive");
    w.run();
    EXPECT_EQ(test::read_file(w.notes / "c.txt"), "from Drive");
    w.expect_quiet_run("the download's pass was followed by an empty plan");
}

TEST(QuietRun, NoticesAreToldOnceAcrossQuietRuns) {
    QuietWorld w;
    // 1,048,577 bytes, one more than 1 MiB. That is over the limit these tests run with, so the
    // note stays local and causes the single warning expected below.
    w.write("big.txt", std::string((1 << 20) + 1, 'x'));
    w.write("a.txt", "alpha");
    w.run();
    auto warnings = [&] {
        std::size_t n = 0;
        for (const auto& row : w.log_rows()) n += row.level == database::LogLevel::Warn;
        return n;
    };
    const std::size_t told = warnings();
    ASSERT_EQ(told, 1u) << "the note over the size limit";
    // Compared again after the quiet runs: ending early must not drop or rewrite the record of
    // what the user has already been told.
    const auto kept = w.meta("notices_told");
    w.expect_quiet_run("first");
    w.expect_quiet_run("second");
    EXPECT_EQ(warnings(), told);
    EXPECT_EQ(w.meta("notices_told"), kept) << "the notice stays remembered as told";
}

// Each change made after a quiet run reaches Drive (or the notes folder)
// in the next run; none of them may be skipped.
TEST(QuietRun, EveryChangeAfterAQuietRunIsSynced) {
    // The order for each case is before, the settling runs, change, one run, expect. The default
    // for before lets a case leave it out; only the size limit case needs it, as its large note
    // must exist before things settle.
    struct Case {
        const char* name;
        std::function<void(QuietWorld&)> change;
        std::function<void(QuietWorld&)> expect;
        std::function<void(QuietWorld&)> before = [](QuietWorld&) {};  // set-up before the runs settle
    };
    const std::string big((1 << 20) + 1, 'x');
    const Case cases[] = {
        {"a local edit the watcher saw", [](QuietWorld& w) { w.write("edit.txt", "v2 😀"); },
         [](QuietWorld& w) { EXPECT_EQ(w.drive_at("edit.txt"), "v2 😀"); }},
        {"a new note the watcher saw", [](QuietWorld& w) { w.write("Box/new.txt", "fresh"); },
         [](QuietWorld& w) { EXPECT_EQ(w.drive_at("Box/new.txt"), "fresh"); }},
        {"a deletion the watcher saw", [](QuietWorld& w) { fs::remove(w.notes / "gone.txt"); },
         [](QuietWorld& w) { EXPECT_EQ(w.drive_at("gone.txt"), std::nullopt); }},
        {"a move the watcher saw", [](QuietWorld& w) { fs::rename(w.notes / "move.txt", w.notes / "Box/move.txt"); },
         [](QuietWorld& w) {
             EXPECT_EQ(w.drive_at("move.txt"), std::nullopt);
             EXPECT_EQ(w.drive_at("Box/move.txt"), "moving");
         }},
        {"an edit, a new note, a deletion and a move while the watcher was down",
         [](QuietWorld& w) {
             // The watcher is gone before the first change and a new one starts after the last, so
             // neither sees any of the four. The run must notice the gap itself and not take a
             // silent feed to mean that nothing happened.
             w.watcher.reset();
             w.write("edit.txt", "v2");
             w.write("new.txt", "fresh");
             fs::remove(w.notes / "gone.txt");
             fs::rename(w.notes / "move.txt", w.notes / "Box/move.txt");
             w.watch();
         },
         [](QuietWorld& w) {
             EXPECT_EQ(w.drive_at("edit.txt"), "v2");
             EXPECT_EQ(w.drive_at("new.txt"), "fresh");
             EXPECT_EQ(w.drive_at("gone.txt"), std::nullopt);
             EXPECT_EQ(w.drive_at("Box/move.txt"), "moving");
         }},
        {"a Drive-side edit", [](QuietWorld& w) { w.emu.set_content(w.drive_item("edit.txt")->id, "from Drive"); },
         [](QuietWorld& w) { EXPECT_EQ(test::read_file(w.notes / "edit.txt"), "from Drive"); }},
        {"another connection forgets an entry",
         [](QuietWorld& w) {
             // Deletes the row through a second connection to the same file. The notes and Drive
             // stay as they were, so the database is the only place where this change can be
             // noticed.
             auto other = database::open(w.tmp / "sync.db");
             ASSERT_TRUE(other);
             auto entry = database::entry_by_path(*other, rp("keep.txt"));
             ASSERT_TRUE(entry && *entry);
             ASSERT_TRUE(database::delete_entry(*other, (*entry)->uid));
         },
         [](QuietWorld& w) { EXPECT_TRUE(w.has_entry("keep.txt")) << "paired with its Drive file again"; }},
        {"this engine's own connection forgets an entry between runs",
         [](QuietWorld& w) {
             // The same deletion, but on the engine's own connection. A check that sees only other
             // connections' commits, as SQLite's data_version does, would miss this one, which is
             // why it is a separate case.
             auto entry = database::entry_by_path(w.db(), rp("keep.txt"));
             ASSERT_TRUE(entry && *entry);
             ASSERT_TRUE(database::delete_entry(w.db(), (*entry)->uid));
         },
         [](QuietWorld& w) { EXPECT_TRUE(w.has_entry("keep.txt")) << "paired with its Drive file again"; }},
        {"the note manager's journal names a rename",
         [](QuietWorld& w) {
             // The journal claims a rename that never took place on disk. The next run has to use
             // up the journal row and still leave the entry and the Drive file under "keep.txt",
             // where the note really is.
             auto journal = database::DbMoveJournal::open(w.tmp / "sync.db");
             ASSERT_TRUE(journal);
             (*journal)->record_move(rp("keep.txt"), rp("kept.txt"));
         },
         [](QuietWorld& w) {
             auto waiting = database::has_local_moves(w.db());
             ASSERT_TRUE(waiting);
             EXPECT_FALSE(*waiting) << "the journal was replayed";
             EXPECT_TRUE(w.has_entry("keep.txt"));
             EXPECT_EQ(w.drive_at("keep.txt"), "kept");
         }},
        {"a larger size limit",
         [](QuietWorld& w) {
             // Starts from the current settings so that only the limit differs. 4 << 20 is
             // 4,194,304 bytes, enough for the 1,048,577 of big.txt; the note itself is not
             // touched, so the new limit alone must cause the plan.
             EngineSettings wider = steps(*w.engine).settings();
             wider.max_file_bytes = 4 << 20;
             w.engine->replace_settings(wider);
         },
         [big](QuietWorld& w) { EXPECT_EQ(w.drive_at("big.txt"), big); },
         [big](QuietWorld& w) { w.write("big.txt", big); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QuietWorld w;
        w.write("edit.txt", "v1");
        w.write("gone.txt", "bye");
        w.write("move.txt", "moving");
        w.write("keep.txt", "kept");
        w.write("Box/box.txt", "boxed");
        c.before(w);
        w.run();
        w.run();
        // Two runs come first: one uploads the notes, the next finds nothing left. Only then is
        // the count read, and a third run must leave it unchanged, or the case would not start
        // from a quiet state.
        const std::uint64_t quiet = w.plans();
        w.run();
        ASSERT_EQ(w.plans(), quiet) << "settled";

        c.change(w);
        const std::uint64_t before = w.plans();
        w.run();
        // Greater, not exactly one more, because a run that finds work may plan in more than one
        // round.
        EXPECT_GT(w.plans(), before) << "the change was planned for";
        c.expect(w);
        // The run above did work and so may leave another look to be taken. This one absorbs it
        // before the quiet check.
        w.run();
        w.expect_quiet_run("settled again");
    }
}

TEST(QuietRun, AnActionThatFailedIsTriedAgainByTheNextRun) {
    QuietWorld w;
    w.write("a.txt", "alpha");
    w.run();
    w.run();
    // An upload refused here, before any request (so nothing is left pending).
    w.write("failed.txt", "not yet");
    // Refuses one path and passes every other action to the normal apply_action, so a single local
    // failure occurs in an otherwise ordinary run.
    w.engine->set_action_runner([](SyncEngine& e, const std::string& root, const planner::Action& a,
                                   SyncReport& r) -> SyncResult<ActionOutcome> {
        if (a.path.str() == "failed.txt") return SyncError::local("refused for the test");
        return steps(e).apply_action(root, a, r);
    });
    ASSERT_EQ(w.run().failed, 1u);
    w.engine->set_action_runner(nullptr);
    EXPECT_EQ(w.drive_at("failed.txt"), std::nullopt);

    // Nothing is written to the notes or to Drive since the failed run. Planning again must
    // therefore come from the failure itself, which may not count as settled.
    const std::uint64_t before = w.plans();
    w.run();
    EXPECT_GT(w.plans(), before);
    EXPECT_EQ(w.drive_at("failed.txt"), "not yet");
    w.expect_quiet_run("settled again");
}

TEST(QuietRun, AConflictResolvedInTheAppIsPlannedFor) {
    QuietWorld w;
    w.write("both.txt", "base");
    w.run();
    // Both sides move away from the synced "base" before the next run, which makes this a real
    // conflict and not an edit on one side.
    w.emu.set_content(w.drive_item("both.txt")->id, "Drive side");
    w.write("both.txt", "local side");
    ASSERT_EQ(w.run().conflicts, 1u);
    w.run();
    w.expect_quiet_run("the conflict copy is synced");

    // The worker's own connection, as the "Resolve conflicts" window uses it.
    auto worker_db = database::open(w.tmp / "sync.db");
    ASSERT_TRUE(worker_db);
    auto open = database::open_conflicts(*worker_db);
    ASSERT_TRUE(open);
    ASSERT_EQ(open->size(), 1u);
    // Only sync.db changes here: no note is written and Drive is untouched, so the watcher and
    // Drive's change feed have nothing to report.
    ASSERT_TRUE(database::resolve_conflict(*worker_db, open->front().id));
    const std::uint64_t before = w.plans();
    w.run();
    EXPECT_GT(w.plans(), before) << "sync.db changed under another connection";
    w.expect_quiet_run("settled again");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
