// Two devices, the first with a folder watcher: once its runs have nothing
// to do they end without planning, and every change made after that, on
// the other device or on this one, still reaches both devices and Drive,
// byte for byte.
#include <functional>
#include <vector>

#include "sync/e2e/watched_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kStart = {
    {"keep.txt", "kept"}, {"edit.txt", "v1"}, {"gone.txt", "bye"}, {"move.txt", "moving"}, {"Box", std::nullopt},
};

struct QuietDevices : WatchedDevices {
    // One change, made on either device, and what it makes of the tree.
    struct Step {
        const char* name;
        std::function<void(QuietDevices&)> change;
        std::function<void(Tree&)> expect;
    };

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
    // From kStart shared and A quiet: each step's change, then A (which
    // must plan for it) and B sync, and A, B and Drive hold the same tree.
    void play(const std::vector<Step>& steps) {
        share(kStart);
        watch_a();
        settle_a();
        Tree want = kStart;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change(*this);
            const std::uint64_t before = plans_a();
            a.sync();
            EXPECT_GT(plans_a(), before) << "the change was planned for";
            b.sync();
            step.expect(want);
            expect_everywhere(want);
            settle_a();
        }
        converge();
    }
};

TEST_F(QuietDevices, ChangesFromTheOtherDeviceReachAQuietDevice) {
    play({
        {"an edit",
         [](QuietDevices& w) {
             w.b.write("edit.txt", "v2 from B 😀");
             w.b.sync();
         },
         [](Tree& t) { t["edit.txt"] = "v2 from B 😀"; }},
        {"a new note",
         [](QuietDevices& w) {
             w.b.write("Box/new.txt", "fresh from B");
             w.b.sync();
         },
         [](Tree& t) { t["Box/new.txt"] = "fresh from B"; }},
        {"a deletion, trashed in Drive",
         [](QuietDevices& w) {
             w.b.remove("gone.txt");
             w.b.sync();
         },
         [](Tree& t) { t.erase("gone.txt"); }},
        {"a move",
         [](QuietDevices& w) {
             w.b.move_into("move.txt", "Box");
             w.b.sync();
         },
         [](Tree& t) {
             t.erase("move.txt");
             t["Box/move.txt"] = "moving";
         }},
    });
}

TEST_F(QuietDevices, ChangesOnAQuietDeviceReachTheOtherOne) {
    play({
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
    });
}

}  // namespace
}  // namespace velmora::sync::e2e
