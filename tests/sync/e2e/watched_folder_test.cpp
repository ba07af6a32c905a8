// Two devices, the first with a folder watcher that tells its engine what
// changed: a run with nothing going on beside it ends after one plan, and
// what the user does while a run acts still reaches Drive and the other
// device, byte for byte.
#include "notes/watcher.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

using planner::ActionKind;

struct WatchedDevices : TwoDevices {
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    std::optional<notes::watcher::NotesWatcher> watcher;

    void watch_a() {
        auto started = notes::watcher::NotesWatcher::start(a.notes, [](std::vector<RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(changes);
        a.engine().set_change_feed(changes);
    }
    // A, B, Drive: all three hold `want`.
    void expect_everywhere(const Tree& want) {
        EXPECT_EQ(a.tree(), want) << show(a.tree());
        EXPECT_EQ(b.tree(), want) << show(b.tree());
        EXPECT_EQ(drive_view(emu).tree, want) << show(drive_view(emu).tree);
    }
};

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

}  // namespace
}  // namespace velmora::sync::e2e
