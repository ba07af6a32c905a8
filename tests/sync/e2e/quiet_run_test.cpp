// Two devices, the first with a folder watcher: once its runs have nothing
// to do they end without planning, and every change made after that, on
// the other device or on this one, still reaches both devices and Drive,
// byte for byte.
#include <functional>

#include "notes/watcher.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

struct QuietDevices : TwoDevices {
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    std::optional<notes::watcher::NotesWatcher> watcher;

    void watch_a() {
        auto started = notes::watcher::NotesWatcher::start(a.notes, [](std::vector<RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(changes);
        a.engine().set_change_feed(changes);
    }
    std::uint64_t plans_a() { return engine::steps(a.engine()).plans(); }
    // A's next run must end without planning.
    void expect_quiet_a(const char* why) {
        const std::uint64_t before = plans_a();
        EXPECT_EQ(a.sync().rounds, 1u) << why;
        EXPECT_EQ(plans_a(), before) << why;
    }
    // A runs again (settling what it took in), and the run after is quiet.
    void settle_a() {
        a.sync();
        expect_quiet_a("settled");
    }
    void expect_everywhere(const Tree& want) {
        EXPECT_EQ(a.tree(), want) << show(a.tree());
        EXPECT_EQ(b.tree(), want) << show(b.tree());
        EXPECT_EQ(drive_view(emu).tree, want) << show(drive_view(emu).tree);
    }
};

const Tree kStart = {
    {"keep.txt", "kept"}, {"edit.txt", "v1"}, {"gone.txt", "bye"}, {"move.txt", "moving"}, {"Box", std::nullopt},
};

struct Step {
    const char* name;
    std::function<void(QuietDevices&)> change;
    std::function<void(Tree&)> expect;  // what the change makes of the tree
};

TEST_F(QuietDevices, ChangesFromTheOtherDeviceReachAQuietDevice) {
    share(kStart);
    watch_a();
    settle_a();
    const Step steps[] = {
        {"an edit", [](QuietDevices& w) { w.b.write("edit.txt", "v2 from B 😀"); },
         [](Tree& t) { t["edit.txt"] = "v2 from B 😀"; }},
        {"a new note", [](QuietDevices& w) { w.b.write("Box/new.txt", "fresh from B"); },
         [](Tree& t) { t["Box/new.txt"] = "fresh from B"; }},
        {"a deletion, trashed in Drive", [](QuietDevices& w) { w.b.remove("gone.txt"); },
         [](Tree& t) { t.erase("gone.txt"); }},
        {"a move", [](QuietDevices& w) { w.b.move_into("move.txt", "Box"); },
         [](Tree& t) {
             t.erase("move.txt");
             t["Box/move.txt"] = "moving";
         }},
    };
    Tree want = kStart;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        b.sync();
        const std::uint64_t before = plans_a();
        a.sync();
        EXPECT_GT(plans_a(), before) << "Drive's change was planned for";
        step.expect(want);
        expect_everywhere(want);
        settle_a();
    }
    converge();
}

TEST_F(QuietDevices, ChangesOnAQuietDeviceReachTheOtherOne) {
    share(kStart);
    watch_a();
    settle_a();
    const Step steps[] = {
        {"an edit", [](QuietDevices& w) { w.a.write("edit.txt", "v2 from A 😀"); },
         [](Tree& t) { t["edit.txt"] = "v2 from A 😀"; }},
        {"a new note", [](QuietDevices& w) { w.a.write("Box/new.txt", "fresh from A"); },
         [](Tree& t) { t["Box/new.txt"] = "fresh from A"; }},
        {"a deletion", [](QuietDevices& w) { fs::remove(w.a.notes / "gone.txt"); },
         [](Tree& t) { t.erase("gone.txt"); }},
        {"a move", [](QuietDevices& w) { w.a.rename_outside("move.txt", "Box/move.txt"); },
         [](Tree& t) {
             t.erase("move.txt");
             t["Box/move.txt"] = "moving";
         }},
        {"an edit and a new note while the watcher was down",
         [](QuietDevices& w) {
             w.watcher.reset();
             w.a.write("keep.txt", "edited unwatched");
             w.a.write("unwatched.txt", "made unwatched");
             w.watch_a();
         },
         [](Tree& t) {
             t["keep.txt"] = "edited unwatched";
             t["unwatched.txt"] = "made unwatched";
         }},
    };
    Tree want = kStart;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        const std::uint64_t before = plans_a();
        a.sync();
        EXPECT_GT(plans_a(), before) << "the local change was planned for";
        b.sync();
        step.expect(want);
        expect_everywhere(want);
        settle_a();
    }
    converge();
}

}  // namespace
}  // namespace velmora::sync::e2e
