// Two devices, the first with a folder watcher that tells its engine what
// changed: a run with nothing going on beside it ends after one plan, and
// what the user does while a run acts still reaches Drive and the other
// device, byte for byte.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "notes/watcher.hpp"
#include "sync/e2e/watched_devices.hpp"

namespace velmora::sync::e2e {
namespace {

using planner::ActionKind;

const Tree kStart = {
    {"keep.txt", "kept"}, {"edit.txt", "v1"}, {"gone.txt", "bye"}, {"move.txt", "moving"}, {"Box", std::nullopt},
};

TEST_F(WatchedDevices, EditNewNoteDeletionAndMoveReachTheOtherDevice) {
    share(kStart);
    watch_a();
    a.write("edit.txt", "v2 😀");
    a.write("new.txt", "fresh");
    fs::remove(a.notes / "gone.txt");
    EXPECT_EQ(a.sync().rounds, 1u) << "a push, an upload and a trashing leave nothing to plan again";
    a.rename_outside("move.txt", "Box/move.txt");
    EXPECT_GE(a.sync().rounds, 2u) << "a move is looked at again";
    b.sync();
    expect_everywhere({{"keep.txt", "kept"},
                       {"edit.txt", "v2 😀"},
                       {"new.txt", "fresh"},
                       {"Box", std::nullopt},
                       {"Box/move.txt", "moving"}});
    converge();
}

TEST_F(WatchedDevices, EditDuringTheRunReachesTheOtherDeviceFromThatRun) {
    share(kStart);
    watch_a();
    a.write("new.txt", "fresh");
    a.engine().set_action_runner([this, fired = false](engine::SyncEngine& e, const std::string& root,
                                                         const planner::Action& action, SyncReport& r) mutable {
        auto done = engine::steps(e).apply_action(root, action, r);
        if (action.kind == ActionKind::Upload && !fired) {
            fired = true;
            a.write("edit.txt", "typed while the upload went out");
            a.write("Box/later.txt", "saved while the upload went out");
        }
        return done;
    });
    const SyncReport run = a.sync();
    EXPECT_GE(run.rounds, 2u);
    EXPECT_EQ(run.uploaded, 3u);  // new.txt, the edit and Box/later.txt
    a.engine().set_action_runner(nullptr);
    b.sync();
    Tree want = kStart;
    want["new.txt"] = "fresh";
    want["edit.txt"] = "typed while the upload went out";
    want["Box/later.txt"] = "saved while the upload went out";
    expect_everywhere(want);
    converge();
}

TEST_F(WatchedDevices, StoppedWatcherKeepsTheSecondPlan) {
    share(kStart);
    watch_a();
    watcher.reset();
    a.write("new.txt", "fresh");
    EXPECT_EQ(a.sync().rounds, 2u);
    b.sync();
    Tree want = kStart;
    want["new.txt"] = "fresh";
    expect_everywhere(want);
}

// Holds the watcher's thread in its callback until released, so that the
// kernel's queue of events can run over.
struct HeldCallback {
    std::mutex mu;
    std::condition_variable cv;
    bool inside = false;
    bool released = false;

    notes::watcher::NotesWatcher::Callback callback() {
        return [this](std::vector<RelPath>) {
            std::unique_lock lock(mu);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return released; });
        };
    }
    bool wait_inside() {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside; });
    }
    void release() {
        std::lock_guard lock(mu);
        released = true;
        cv.notify_all();
    }
};

// Fills the watcher's kernel queue past its limit with changes to a name
// the sync skips; false when the limit is not known.
bool overflow_queue(const fs::path& notes) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limit_file >> limit) || limit <= 0 || limit > 200000) return false;
    int fds[2] = {::open((notes / "a.swp").c_str(), O_WRONLY | O_CREAT, 0600),
                  ::open((notes / "b.swp").c_str(), O_WRONLY | O_CREAT, 0600)};
    bool ok = fds[0] >= 0 && fds[1] >= 0;
    for (long i = 0; ok && i < limit + 100; ++i) ok = ::write(fds[i % 2], "x", 1) == 1;
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    return ok;
}

// A's watcher, whose callback can be held so that the kernel's queue of
// events runs over, and the feed it fills for A's engine.
struct HeldWatcher {
    Device& device;
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    HeldCallback held;
    std::optional<notes::watcher::NotesWatcher> watching;

    explicit HeldWatcher(Device& d) : device(d) {}
    ~HeldWatcher() { held.release(); }  // before the watcher's thread is joined
    HeldWatcher(const HeldWatcher&) = delete;
    HeldWatcher& operator=(const HeldWatcher&) = delete;

    // Starts the watcher with its callback held and hands the feed to the engine.
    void start_held() {
        start(held.callback());
        device.engine().set_change_feed(changes);
    }
    // Starts it again after `stop`, its callback free.
    void restart() {
        start([](std::vector<RelPath>) {});
    }
    void stop() {
        held.release();
        watching.reset();
    }

private:
    void start(notes::watcher::NotesWatcher::Callback cb) {
        auto started = notes::watcher::NotesWatcher::start(device.notes, std::move(cb));
        ASSERT_TRUE(started.ok()) << started.error().full();
        watching.emplace(std::move(*started));
        watching->feed(changes);
    }
};

TEST(WatchedFolder, ChangesTheWatcherMissedAreFoundAndSynced) {
    enum class Watch { Running, NotRunning, Overflowed };
    for (Watch how : {Watch::Running, Watch::NotRunning, Watch::Overflowed}) {
        SCOPED_TRACE(static_cast<int>(how));
        World w;
        w.share(kStart);
        HeldWatcher watcher(w.a);
        HeldCallback& held = watcher.held;
        watcher.start_held();
        w.a.sync();  // a quiet run: the scan is kept
        const std::uint64_t kept = engine::steps(w.a.engine()).scans();
        EXPECT_EQ(w.a.sync().rounds, 1u);
        EXPECT_EQ(engine::steps(w.a.engine()).scans(), kept) << "nothing changed: the kept scan stands";

        if (how == Watch::NotRunning) watcher.stop();
        if (how == Watch::Overflowed) {
            w.a.write("first.txt", "seen");
            ASSERT_TRUE(held.wait_inside());
            if (!overflow_queue(w.a.notes)) {
                held.release();
                GTEST_SKIP() << "the kernel's queue size of folder watches is not known";
            }
        }
        // The four changes; after an overflow the kernel drops their events.
        w.a.write("edit.txt", "v2 😀");
        w.a.write("new.txt", "fresh");
        fs::remove(w.a.notes / "gone.txt");
        w.a.rename_outside("move.txt", "Box/move.txt");
        if (how == Watch::NotRunning) watcher.restart();

        w.a.sync();
        w.b.sync();
        Tree want = {{"keep.txt", "kept"}, {"edit.txt", "v2 😀"}, {"new.txt", "fresh"},
                     {"Box", std::nullopt}, {"Box/move.txt", "moving"}};
        if (how == Watch::Overflowed) want["first.txt"] = "seen";
        EXPECT_EQ(w.a.tree(), want) << show(w.a.tree());
        EXPECT_EQ(w.b.tree(), want) << show(w.b.tree());
        EXPECT_EQ(drive_view(w.emu).tree, want) << show(drive_view(w.emu).tree);
        held.release();
        w.converge();
    }
}

// The six changes of the table below, each with the folders a rescan
// lists for it and what the tree holds after it.
struct FolderChange {
    const char* name;
    std::function<void(Device&)> change;
    std::set<std::string> listed;  // "" the notes folder
    std::function<void(Tree&)> after;
};

const Tree kFolders = {
    {"top.txt", "top"}, {"gone.txt", "bye"}, {"Box", std::nullopt}, {"Box/keep.txt", "kept"},
    {"Box/move.txt", "moving"}, {"Old", std::nullopt}, {"Old/inside.txt", "inside"}, {"Other", std::nullopt},
    {"Other/still.txt", "never listed again"},
};

const std::vector<FolderChange>& folder_changes() {
    static const std::vector<FolderChange> changes = {
        {"an edit", [](Device& d) { d.write("Box/keep.txt", "edited 😀"); }, {"Box"},
         [](Tree& t) { t["Box/keep.txt"] = "edited 😀"; }},
        {"a new note", [](Device& d) { d.write("new.txt", "fresh 𝄞"); }, {""}, [](Tree& t) { t["new.txt"] = "fresh 𝄞"; }},
        {"a deletion", [](Device& d) { fs::remove(d.notes / "gone.txt"); }, {""}, [](Tree& t) { t.erase("gone.txt"); }},
        {"a move between folders", [](Device& d) { d.rename_outside("Box/move.txt", "move.txt"); }, {"", "Box"},
         [](Tree& t) {
             t.erase("Box/move.txt");
             t["move.txt"] = "moving";
         }},
        {"a folder renamed", [](Device& d) { d.rename_outside("Old", "New"); }, {"", "New"},
         [](Tree& t) {
             t.erase("Old");
             t.erase("Old/inside.txt");
             t["New"] = std::nullopt;
             t["New/inside.txt"] = "inside";
         }},
        {"a new subfolder with notes",
         [](Device& d) {
             d.write("Box/Sub/one.txt", "one");
             d.write("Box/Sub/Deeper/two.txt", "two");
         },
         {"Box", "Box/Sub", "Box/Sub/Deeper"},
         [](Tree& t) {
             t["Box/Sub"] = std::nullopt;
             t["Box/Sub/one.txt"] = "one";
             t["Box/Sub/Deeper"] = std::nullopt;
             t["Box/Sub/Deeper/two.txt"] = "two";
         }},
    };
    return changes;
}

// While the watcher runs, each change is found by listing only the folders
// it touched, and reaches the other device and Drive byte for byte.
TEST_F(WatchedDevices, ChangesFoundByListingTheirFoldersReachTheOtherDevice) {
    share(kFolders);
    watch_a();
    a.sync();
    Tree want = kFolders;
    for (const FolderChange& c : folder_changes()) {
        SCOPED_TRACE(c.name);
        const std::uint64_t whole = engine::steps(a.engine()).whole_scans();
        const std::uint64_t rescans = engine::steps(a.engine()).rescans();
        c.change(a);
        a.sync();
        EXPECT_EQ(engine::steps(a.engine()).whole_scans(), whole);
        EXPECT_EQ(engine::steps(a.engine()).rescans(), rescans + 1);
        const auto& listed = engine::steps(a.engine()).rescanned_folders();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), c.listed);
        b.sync();
        c.after(want);
        expect_everywhere(want);
    }
    // A note from the other device, written here by the sync itself, and
    // then edited here: the kept scan follows both.
    b.write("Box/from-b.txt", "from B");
    b.sync();
    a.sync();
    a.write("Box/from-b.txt", "from B, edited on A 😀");
    a.sync();
    b.sync();
    want["Box/from-b.txt"] = "from B, edited on A 😀";
    expect_everywhere(want);
    converge();
}

// The same changes made while the watcher was down, or drowned in an
// overflow, are found by a whole scan.
TEST(WatchedFolder, FolderChangesTheWatcherMissedAreFoundByAWholeScan) {
    enum class Watch { NotRunning, Overflowed };
    for (Watch how : {Watch::NotRunning, Watch::Overflowed}) {
        SCOPED_TRACE(static_cast<int>(how));
        World w;
        w.share(kFolders);
        HeldWatcher watcher(w.a);
        HeldCallback& held = watcher.held;
        watcher.start_held();
        w.a.sync();
        Tree want = kFolders;
        if (how == Watch::NotRunning) {
            watcher.stop();
        } else {
            w.a.write("first.txt", "seen");
            want["first.txt"] = "seen";
            ASSERT_TRUE(held.wait_inside());
            if (!overflow_queue(w.a.notes)) {
                held.release();
                GTEST_SKIP() << "the kernel's queue size of folder watches is not known";
            }
        }
        for (const FolderChange& c : folder_changes()) {
            c.change(w.a);
            c.after(want);
        }
        if (how == Watch::NotRunning) watcher.restart();
        const std::uint64_t whole = engine::steps(w.a.engine()).whole_scans();
        w.a.sync();
        EXPECT_GT(engine::steps(w.a.engine()).whole_scans(), whole);
        w.b.sync();
        EXPECT_EQ(w.a.tree(), want) << show(w.a.tree());
        EXPECT_EQ(w.b.tree(), want) << show(w.b.tree());
        EXPECT_EQ(drive_view(w.emu).tree, want) << show(drive_view(w.emu).tree);
        held.release();
        w.converge();
    }
}

}  // namespace
}  // namespace velmora::sync::e2e
