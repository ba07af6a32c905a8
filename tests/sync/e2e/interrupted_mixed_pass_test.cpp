// A pass that does a bit of everything, ended abruptly at each step where
// Drive or the notes folder has moved ahead of sync.db. The next start on
// the same files loses no note, sends nothing twice, trashes nothing the
// user kept, and leaves both devices and Drive holding the same tree.
//
// Sending: edits pushed, notes and a folder created, notes renamed and
// moved in the app, a folder renamed, a note trashed, a note renamed
// outside the app; each ended at a step of its request bookkeeping.
// Receiving: the same kinds of change made on the other device, and an
// edit made on both; a first sync into a folder that already holds notes;
// a folder removed there that holds a note edited here; a folder renamed
// or moved there that holds a note edited here. Each ended just after the
// notes folder changed.
#include <functional>

#include "support/crash.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kShared = {{"a.txt", "alpha"},        {"b.txt", "beta"},          {"c.txt", "gamma"},
                      {"work", std::nullopt},    {"work/d.txt", "delta"},    {"work/e.txt", "epsilon"},
                      {"more", std::nullopt},    {"more/f.txt", "phi"},      {"old", std::nullopt},
                      {"old/x.txt", "chi"},      {"old/y.txt", "psi \xF0\x9F\x93\x9D"}};

// Every kind of change, made on `d`.
void change_everything(Device& d) {
    d.write("a.txt", "alpha, edited on " + d.label);
    d.write("g.txt", "new g");
    d.mkdir("late");
    d.write("late/h.txt", "new h");
    d.rename("b.txt", "b2.txt");
    d.move_into("work/e.txt", "more");
    d.remove("c.txt");
    d.rename("old", "older");
    d.rename_outside("more/f.txt", "more/f2.txt");
}

// kShared after change_everything on `d`.
Tree everything_changed(const Device& d) {
    return {{"a.txt", "alpha, edited on " + d.label},
            {"b2.txt", "beta"},
            {"g.txt", "new g"},
            {"late", std::nullopt},
            {"late/h.txt", "new h"},
            {"work", std::nullopt},
            {"work/d.txt", "delta"},
            {"more", std::nullopt},
            {"more/e.txt", "epsilon"},
            {"more/f2.txt", "phi"},
            {"older", std::nullopt},
            {"older/x.txt", "chi"},
            {"older/y.txt", "psi \xF0\x9F\x93\x9D"}};
}

std::size_t live_items(const DriveEmulator& emu) {
    std::size_t n = 0;
    for (const auto& f : emu.files())
        if (!f.trashed) ++n;
    return n;
}

// `tree` without its conflict copies.
Tree without_copies(Tree tree) {
    for (const auto& copy : conflict_copies(tree)) tree.erase(copy);
    return tree;
}

// A's run in a child that the crash helper `ended` stops at its `nth` step;
// A then starts again on the same files. Whether the child ended there.
bool end_a_and_restart(World& w, unsigned nth, bool (*ended)(unsigned, const std::function<void()>&)) {
    const bool crashed = ended(nth, [&w] {
        Device again(w.tmp.path(), w.a.label, w.emu);
        (void)again.try_sync();
    });
    w.a.restart();
    return crashed;
}

// After converge() (which finds both devices and Drive alike): A holds
// `expected` and the copies `copies` (folder prefix to bytes), Drive has
// no live item outside that tree, and A's trash holds c.txt once.
void expect_after(World& w, const Tree& expected, const std::map<std::string, std::string>& copies) {
    const Tree tree = w.a.tree();
    EXPECT_EQ(without_copies(tree), expected) << show(tree);
    const auto made = conflict_copies(tree);
    ASSERT_EQ(made.size(), copies.size()) << show(tree);
    for (const auto& path : made) {
        const auto folder = path.substr(0, path.rfind('/') + 1);
        ASSERT_TRUE(copies.count(folder)) << path;
        EXPECT_EQ(tree.at(path), copies.at(folder)) << path;
    }
    EXPECT_EQ(live_items(w.emu), tree.size() + 1) << "one live item per note and folder, and the app folder";
    EXPECT_EQ(w.a.trashed().count("c.txt"), 1u);
}

std::string step_name(const ::testing::TestParamInfo<unsigned>& info) { return "step" + std::to_string(info.param); }

// A push (a result read back, its pending row and its result), three
// creations (a pending row and a result each), four moves and a trash (a
// pending row each).
constexpr unsigned kSendingSteps = 3 + 3 * 2 + 4 + 1;

class SendingPassEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(SendingPassEnded, AtAnyBookkeepingStepLosesAndRepeatsNothing) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);  // the child's tokens are issued in its own copy of the emulator
    w.share(kShared);
    change_everything(w.a);

    EXPECT_EQ(end_a_and_restart(w, nth, test::crashed_at_bookkeeping_step), nth <= kSendingSteps);
    w.converge();
    expect_after(w, everything_changed(w.a), {});
}

INSTANTIATE_TEST_SUITE_P(InterruptedMixedPass, SendingPassEnded, ::testing::Range(1u, kSendingSteps + 2), step_name);

// Two downloads of new notes, a folder made, an edit pulled, four moves,
// a note trashed and a conflict copy written.
constexpr unsigned kReceivingChanges = 2 + 1 + 1 + 4 + 1 + 1;

class ReceivingPassEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(ReceivingPassEnded, AfterAnyChangeToTheNotesFolderLosesAndRepeatsNothing) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);
    w.share(kShared);
    change_everything(w.b);
    w.b.write("work/d.txt", "delta, edited on B");
    w.b.sync();
    w.a.write("work/d.txt", "delta, edited on A");

    EXPECT_EQ(end_a_and_restart(w, nth, test::crashed_after_local_change), nth <= kReceivingChanges);
    w.converge();
    Tree expected = everything_changed(w.b);
    expected["work/d.txt"] = "delta, edited on A";
    expect_after(w, expected, {{"work/", "delta, edited on B"}});
}

INSTANTIATE_TEST_SUITE_P(InterruptedMixedPass, ReceivingPassEnded, ::testing::Range(1u, kReceivingChanges + 2),
                         step_name);

// A's first sync into a folder that already holds notes: one the same as
// Drive's, one different (a conflict copy), one only here; the rest comes
// down: three folders and six notes.
constexpr unsigned kFirstSyncChanges = 3 + 6 + 1;

class FirstSyncEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(FirstSyncEnded, AfterAnyChangeToTheNotesFolderLosesAndRepeatsNothing) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);
    w.b.write(kShared);
    w.b.sync();
    w.a.write("a.txt", "alpha");
    w.a.write("b.txt", "beta, written on A");
    w.a.write("mine.txt", "only on A");

    EXPECT_EQ(end_a_and_restart(w, nth, test::crashed_after_local_change), nth <= kFirstSyncChanges);
    w.converge();
    Tree expected = kShared;
    expected["b.txt"] = "beta, written on A";
    expected["mine.txt"] = "only on A";
    const Tree tree = w.a.tree();
    EXPECT_EQ(without_copies(tree), expected) << show(tree);
    const auto copies = conflict_copies(tree);
    ASSERT_EQ(copies.size(), 1u) << show(tree);
    EXPECT_EQ(tree.at(copies.front()), "beta");
    EXPECT_EQ(live_items(w.emu), tree.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(InterruptedMixedPass, FirstSyncEnded, ::testing::Range(1u, kFirstSyncChanges + 2),
                         step_name);

// B removes a folder in which A has edited a note: A's pass trashes the
// folder's other notes and its subfolder, keeps the edited note and sends
// it again. Ended after each of its changes to the notes folder.
constexpr unsigned kFolderRemovedChanges = 3;

class FolderRemovedElsewhereEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(FolderRemovedElsewhereEnded, AfterAnyChangeToTheNotesFolderKeepsTheEditedNote) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);
    w.share({{"work", std::nullopt},
             {"work/d.txt", "delta"},
             {"work/e.txt", "epsilon"},
             {"work/sub", std::nullopt},
             {"work/sub/s.txt", "sigma"},
             {"keep.txt", "kept"}});
    w.b.remove("work");
    w.b.sync();
    w.a.write("work/d.txt", "delta, edited on A");

    EXPECT_EQ(end_a_and_restart(w, nth, test::crashed_after_local_change), nth <= kFolderRemovedChanges);
    w.converge();
    const Tree expected = {{"keep.txt", "kept"}, {"work", std::nullopt}, {"work/d.txt", "delta, edited on A"}};
    EXPECT_EQ(w.a.tree(), expected) << show(w.a.tree());
    const std::multimap<std::string, std::string> trashed = {{"work/e.txt", "epsilon"}, {"work/sub/s.txt", "sigma"}};
    EXPECT_EQ(w.a.trashed(), trashed);
    const auto rows = w.a.conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().path, "work/d.txt");
    EXPECT_EQ(live_items(w.emu), expected.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(InterruptedMixedPass, FolderRemovedElsewhereEnded,
                         ::testing::Range(1u, kFolderRemovedChanges + 2), step_name);

// B renames or moves a folder in which A has edited a note; A's pass moves
// the folder and then sends the edit. Ended just after the folder moved,
// and not at all.
struct FolderMove {
    const char* name;
    void (*on_b)(Device&);
    const char* note_after;  // where the edited note ends up
};

const FolderMove kFolderMoves[] = {
    {"renamed", [](Device& b) { b.rename("work", "job"); }, "job/d.txt"},
    {"moved", [](Device& b) { b.move_into("work", "more"); }, "more/work/d.txt"},
};

class FolderMovedElsewhereEnded : public ::testing::TestWithParam<std::tuple<std::size_t, unsigned>> {};

TEST_P(FolderMovedElsewhereEnded, AfterTheMoveKeepsTheEditInside) {
    const auto [which, nth] = GetParam();
    const FolderMove& move = kFolderMoves[which];
    World w;
    w.emu.set_require_auth(false);
    w.share({{"work", std::nullopt}, {"work/d.txt", "delta"}, {"work/e.txt", "epsilon"}, {"more", std::nullopt}});
    move.on_b(w.b);
    w.b.sync();
    w.a.write("work/d.txt", "delta, edited on A");

    EXPECT_EQ(end_a_and_restart(w, nth, test::crashed_after_local_change), nth == 1);
    w.converge();
    EXPECT_EQ(w.a.read(move.note_after), std::optional<std::string>("delta, edited on A")) << show(w.a.tree());
    EXPECT_EQ(w.a.tree().size(), 4u) << show(w.a.tree());
    EXPECT_TRUE(w.a.conflicts().empty());
    EXPECT_TRUE(w.a.trashed().empty());
}

INSTANTIATE_TEST_SUITE_P(InterruptedMixedPass, FolderMovedElsewhereEnded,
                         ::testing::Combine(::testing::Range(std::size_t{0}, std::size(kFolderMoves)),
                                            ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(kFolderMoves[std::get<0>(info.param)].name) + "_step" +
                                    std::to_string(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace velmora::sync::e2e
