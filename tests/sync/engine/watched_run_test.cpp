// Runs whose engine is told what the folder watcher saw: a pass whose
// actions all went through ends the run unless the folder changed since
// the pass began or the actions leave work for another look.
#include <map>
#include <set>

#include "notes/watcher.hpp"
#include "support/loop_mount.hpp"
#include "sync/engine/engine_fixture.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::Action;
using planner::ActionKind;

struct WatchedRun : EngineWorld, ::testing::Test {
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    std::optional<notes::watcher::NotesWatcher> watcher;
    std::string root_id;

    void SetUp() override {
        root_id = root();
        auto started = notes::watcher::NotesWatcher::start(notes, [](std::vector<RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(changes);
        engine->set_change_feed(changes);
    }

    SyncReport run() {
        auto report = engine->sync(false);
        EXPECT_TRUE(report) << (report ? "" : ::testing::PrintToString(report.error()));
        return report ? *report : SyncReport{};
    }
    // The content Drive holds under the app folder at `name`.
    std::optional<std::string> drive(const std::string& name, const std::string& parent = "") {
        auto f = emu.find(parent.empty() ? root_id : parent, name);
        if (!f || f->trashed) return std::nullopt;
        return f->content;
    }
    // The content Drive holds at a "/"-joined path under the app folder.
    std::optional<std::string> drive_at(const std::string& path) {
        std::string parent = root_id;
        std::size_t from = 0;
        for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            auto folder = emu.find(parent, path.substr(from, slash - from));
            if (!folder) return std::nullopt;
            parent = folder->id;
        }
        return drive(path.substr(from), parent);
    }
    // Runs apply_action, calling `during` once, while the first action of
    // `kind` is carried out.
    void while_applying(ActionKind kind, std::function<void()> during) {
        engine->set_action_runner([kind, during, fired = false](SyncEngine& e, const std::string& root,
                                                                const Action& a, SyncReport& r) mutable {
            auto done = steps(e).apply_action(root, a, r);
            if (a.kind == kind && !fired) {
                fired = true;
                during();
            }
            return done;
        });
    }
};

TEST_F(WatchedRun, UploadsWithNothingElseGoingOnAreOnePlan) {
    write("a.txt", "alpha");
    write("Work/b.txt", "beta");
    const SyncReport first = run();
    EXPECT_EQ(first.rounds, 1u) << "uploads leave nothing for a second plan";
    EXPECT_EQ(first.uploaded, 2u);
    EXPECT_EQ(drive("a.txt"), "alpha");
    auto work = emu.find(root_id, "Work");
    ASSERT_TRUE(work);
    EXPECT_EQ(drive("b.txt", work->id), "beta");

    write("a.txt", "alpha, edited");
    const SyncReport push = run();
    EXPECT_EQ(push.rounds, 1u);
    EXPECT_EQ(drive("a.txt"), "alpha, edited");

    // And the run after finds the two sides agreeing.
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(entry_paths(), (std::vector<std::string>{"Work", "Work/b.txt", "a.txt"}));
}

TEST_F(WatchedRun, ChangeDuringTheActionsIsSyncedInTheSameRun) {
    using Drive = std::map<std::string, std::optional<std::string>>;  // path -> bytes, none: absent
    struct Case {
        const char* dir;
        std::function<void(const fs::path&)> change;  // in the case's folder
        Drive after;
    };
    const Case cases[] = {
        {"edit", [](const fs::path& d) { test::write_file(d / "old.txt", "edited during the upload"); },
         {{"old.txt", "edited during the upload"}}},
        {"new", [](const fs::path& d) { test::write_file(d / "late.txt", "written during the upload"); },
         {{"old.txt", "synced before"}, {"late.txt", "written during the upload"}}},
        {"delete", [](const fs::path& d) { fs::remove(d / "old.txt"); }, {{"old.txt", std::nullopt}}},
        {"move", [](const fs::path& d) { fs::rename(d / "old.txt", d / "moved.txt"); },
         {{"old.txt", std::nullopt}, {"moved.txt", "synced before"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        const fs::path dir = notes / c.dir;
        engine->set_action_runner(nullptr);
        test::write_file(dir / "old.txt", "synced before");
        test::write_file(dir / "keep.txt", "stays");
        run();
        ASSERT_EQ(drive_at(std::string(c.dir) + "/old.txt"), "synced before");

        test::write_file(dir / "trigger.txt", "one upload to carry out");
        while_applying(ActionKind::Upload, [&] { c.change(dir); });
        const SyncReport report = run();
        EXPECT_GE(report.rounds, 2u) << "the change was seen: another plan";
        EXPECT_EQ(drive_at(std::string(c.dir) + "/trigger.txt"), "one upload to carry out");
        for (const auto& [name, bytes] : c.after) EXPECT_EQ(drive_at(std::string(c.dir) + "/" + name), bytes) << name;
        engine->set_action_runner(nullptr);
        EXPECT_EQ(run().rounds, 1u) << "nothing left for the next run";
    }
}

TEST_F(WatchedRun, WithoutAWatcherTheSecondPlanStays) {
    watcher.reset();  // stopped: the feed knows nothing more
    write("a.txt", "alpha");
    const SyncReport report = run();
    EXPECT_EQ(report.rounds, 2u);
    EXPECT_EQ(drive("a.txt"), "alpha");

    // A watcher of another folder says nothing about this one.
    fs::create_directories(tmp / "elsewhere");
    auto other = notes::watcher::NotesWatcher::start(tmp / "elsewhere", [](std::vector<RelPath>) {});
    ASSERT_TRUE(other.ok());
    other->feed(changes);
    write("b.txt", "beta");
    EXPECT_EQ(run().rounds, 2u);
    EXPECT_EQ(drive("b.txt"), "beta");
}

TEST_F(WatchedRun, ActionsThatLeaveWorkKeepTheSecondPlan) {
    // Both sides edited: the Drive bytes become a local copy, which the
    // next plan uploads; a new Drive note downloads and is recorded.
    write("both.txt", "base");
    run();
    emu.set_content(emu.find(root_id, "both.txt")->id, "Drive side");
    write("both.txt", "local side");
    emu.add_file("from-drive.txt", root_id, "downloaded");
    const SyncReport report = run();
    EXPECT_GE(report.rounds, 2u);
    EXPECT_EQ(report.conflicts, 1u);
    // Within this one run every local copy reached Drive.
    std::size_t copies = 0;
    for (const auto& e : fs::directory_iterator(notes)) {
        const std::string name = e.path().filename().string();
        if (name.find("_conflict_") == std::string::npos) continue;
        ++copies;
        EXPECT_EQ(drive(name), test::read_file(e.path())) << name;
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(test::read_file(notes / "from-drive.txt"), "downloaded");
    EXPECT_EQ(run().rounds, 1u);
}

TEST_F(WatchedRun, QuietRunsReuseTheScanAndEveryChangeIsFound) {
    write("edit.txt", "v1");
    write("gone.txt", "bye");
    write("move.txt", "moving");
    write("Box/keep.txt", "kept");
    run();
    const std::uint64_t after_upload = steps(*engine).scans();
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(steps(*engine).scans(), after_upload) << "a quiet run reads the kept scan";

    struct Case {
        const char* name;
        std::function<void(WatchedRun&)> change;
        std::map<std::string, std::optional<std::string>> drive;  // path -> bytes, none: absent
    };
    const Case cases[] = {
        {"an edit", [](WatchedRun& w) { w.write("edit.txt", "v2"); }, {{"edit.txt", "v2"}}},
        {"a new note", [](WatchedRun& w) { w.write("Box/new.txt", "fresh"); }, {{"Box/new.txt", "fresh"}}},
        {"a deletion", [](WatchedRun& w) { fs::remove(w.notes / "gone.txt"); }, {{"gone.txt", std::nullopt}}},
        {"a move", [](WatchedRun& w) { fs::rename(w.notes / "move.txt", w.notes / "Box/move.txt"); },
         {{"move.txt", std::nullopt}, {"Box/move.txt", "moving"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = steps(*engine).scans();
        c.change(*this);
        run();
        EXPECT_GT(steps(*engine).scans(), before) << "the change made the folder be read again";
        for (const auto& [path, bytes] : c.drive) EXPECT_EQ(drive_at(path), bytes) << path;
        const std::uint64_t settled = steps(*engine).scans();
        EXPECT_EQ(run().rounds, 1u);
        EXPECT_EQ(steps(*engine).scans(), settled);
    }
}

// A disk mounted on a folder among the notes changes no watched folder
// (the watch stays on the folder beneath it): the notes on the disk are
// found because the mount table changed since the kept scan.
TEST_F(WatchedRun, ADiskMountedAmongTheNotesIsReadAgain) {
    write("a.txt", "alpha");
    fs::create_directories(notes / "Disk");
    run();
    EXPECT_EQ(run().rounds, 1u);
    const std::uint64_t before = steps(*engine).scans();
    test::LoopMount disk{tmp / "disk.img", notes / "Disk"};
    if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
    test::write_file(notes / "Disk/on-disk.txt", "from the disk");

    run();
    EXPECT_GT(steps(*engine).scans(), before) << "the mount made the folder be read again";
    EXPECT_EQ(drive_at("Disk/on-disk.txt"), "from the disk");
}

TEST_F(WatchedRun, WithoutAWatcherEveryPassReadsTheFolder) {
    write("a.txt", "alpha");
    run();
    watcher.reset();
    const std::uint64_t before = steps(*engine).scans();
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(steps(*engine).scans(), before + 1);
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(steps(*engine).scans(), before + 2);
}

// With the watcher running, a change is found by listing again only the
// folders it touched (a new folder is read whole), and synced.
TEST_F(WatchedRun, ChangesAreFoundByListingOnlyTheirFolders) {
    using Drive = std::map<std::string, std::optional<std::string>>;  // path -> bytes, none: absent
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::set<std::string> listed;  // "" the notes folder
        Drive drive;
    };
    const Case cases[] = {
        {"an edit", [](const fs::path& n) { test::write_file(n / "Box/keep.txt", "edited 😀"); }, {"Box"},
         {{"Box/keep.txt", "edited 😀"}}},
        {"a new note", [](const fs::path& n) { test::write_file(n / "Box/new.txt", "fresh"); }, {"Box"},
         {{"Box/new.txt", "fresh"}}},
        {"a deletion", [](const fs::path& n) { fs::remove(n / "gone.txt"); }, {""}, {{"gone.txt", std::nullopt}}},
        {"a move between folders", [](const fs::path& n) { fs::rename(n / "move.txt", n / "Box/move.txt"); },
         {"", "Box"}, {{"move.txt", std::nullopt}, {"Box/move.txt", "moving"}}},
        {"a folder renamed", [](const fs::path& n) { fs::rename(n / "Box", n / "Crate"); }, {"", "Crate"},
         {{"Box/keep.txt", std::nullopt}, {"Crate/keep.txt", "kept"}}},
        {"a new subfolder with notes",
         [](const fs::path& n) {
             test::write_file(n / "Box/Sub/one.txt", "one");
             test::write_file(n / "Box/Sub/Deeper/two.txt", "two");
         },
         {"Box", "Box/Sub", "Box/Sub/Deeper"}, {{"Box/Sub/one.txt", "one"}, {"Box/Sub/Deeper/two.txt", "two"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        write("gone.txt", "bye");
        write("move.txt", "moving");
        write("Box/keep.txt", "kept");
        write("Other/other.txt", "never listed again");
        watcher.reset();
        SetUp();
        run();
        EXPECT_EQ(run().rounds, 1u);
        const std::uint64_t whole = steps(*engine).whole_scans();
        const std::uint64_t rescans = steps(*engine).rescans();

        c.change(notes);
        run();
        EXPECT_EQ(steps(*engine).whole_scans(), whole) << "no whole scan";
        EXPECT_EQ(steps(*engine).rescans(), rescans + 1);
        const auto& listed = steps(*engine).rescanned_folders();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), c.listed);
        for (const auto& [path, bytes] : c.drive) EXPECT_EQ(drive_at(path), bytes) << path;
        EXPECT_EQ(drive_at("Other/other.txt"), "never listed again");
        EXPECT_EQ(run().rounds, 1u) << "nothing left";
        EXPECT_EQ(steps(*engine).rescans(), rescans + 1) << "a quiet run lists nothing";
    }
}

// A change the watcher never told of (here no watcher reads the folder,
// while the feed believes one does) stays unseen while the kept scan
// stands, and is found once the kept scan outlived its lifetime.
TEST_F(WatchedRun, AChangeTheFeedMissedIsFoundOnceTheKeptScanIsOld) {
    watcher.reset();
    changes->attach(notes, [] {});
    auto offset = std::chrono::steady_clock::duration::zero();
    steps(*engine).set_kept_scan_clock([&] { return std::chrono::steady_clock::now() + offset; });
    write("a.txt", "alpha");
    run();
    const std::uint64_t whole = steps(*engine).whole_scans();

    write("a.txt", "alpha, edited unseen");
    write("unseen.txt", "written unseen");
    offset = KEPT_SCAN_LIFETIME - std::chrono::minutes(1);
    run();
    EXPECT_EQ(steps(*engine).whole_scans(), whole) << "the kept scan still stands";
    EXPECT_EQ(drive("a.txt"), "alpha");
    EXPECT_EQ(drive("unseen.txt"), std::nullopt);

    offset = KEPT_SCAN_LIFETIME + std::chrono::seconds(1);
    run();
    EXPECT_EQ(steps(*engine).whole_scans(), whole + 1);
    EXPECT_EQ(drive("a.txt"), "alpha, edited unseen");
    EXPECT_EQ(drive("unseen.txt"), "written unseen");
}

// The untouched start note is left out of each pass's plan, not out of
// the kept scan: quiet runs go on reading no folder, and the note, once
// edited, is found and uploaded.
TEST_F(WatchedRun, TheUntouchedStartNoteStaysInTheKeptScan) {
    write(std::string(PLACEHOLDER_PATH), std::string(PLACEHOLDER_TEXT));
    write("a.txt", "alpha");
    run();
    EXPECT_EQ(drive(std::string(PLACEHOLDER_PATH)), std::nullopt) << "the untouched start note stays here";
    const std::uint64_t reads = steps(*engine).scans();
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(run().rounds, 1u);
    EXPECT_EQ(steps(*engine).scans(), reads) << "quiet runs plan from the kept scan";

    write(std::string(PLACEHOLDER_PATH), "Welcome! And my first line.");
    run();
    EXPECT_EQ(steps(*engine).whole_scans() + steps(*engine).rescans(), reads + 1);
    EXPECT_EQ(drive(std::string(PLACEHOLDER_PATH)), "Welcome! And my first line.");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
