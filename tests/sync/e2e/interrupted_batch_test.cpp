// A run ended abruptly at each step of its request bookkeeping: just after
// a pending row committed (its request not sent), or just after a
// request's result was written but before it committed; and a group of
// creations ended before or among its requests, all its rows committed. The notes are
// edited again before the next start on the same files, which loses no
// note and no edit, makes no conflict copy, sends nothing twice and leaves
// both devices and Drive holding the same bytes.
#include <chrono>

#include "support/crash.hpp"
#include "sync/engine/engine.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kFirst = {{"a.txt", "alpha"},          {"b.txt", "beta"},          {"c.txt", "gamma \xF0\x9F\x93\x9D"},
                     {"work", std::nullopt},      {"work/d.txt", "delta"},    {"work/e.txt", "epsilon"},
                     {"more", std::nullopt},      {"more/f.txt", "phi"}};

// Edits of synced notes (content pushes) among new notes and a new folder
// (creations), in one pass.
const Tree kEdits = {{"a.txt", "alpha, edited"}, {"work/d.txt", "delta, edited"}, {"g.txt", "new g"},
                     {"late", std::nullopt},      {"late/h.txt", "new h"}};

Tree with(Tree tree, const Tree& changes) {
    for (const auto& [path, bytes] : changes) tree[path] = bytes;
    return tree;
}

std::size_t drive_items(const DriveEmulator& emu) { return emu.files().size(); }

// Every note of `tree` typed into once more.
Tree typed_again(Tree tree) {
    for (auto& [path, bytes] : tree)
        if (bytes) *bytes += ", typed again";
    return tree;
}

// Device A runs in a child that ends at its `nth` bookkeeping step; every
// note of `tree` is then edited again (so a request whose result was not
// kept cannot pass for a note that needs nothing), A starts again on the
// same folder and sync.db, and both devices settle. Returns whether the
// child ended there.
bool crash_edit_restart(World& w, unsigned nth, const Tree& tree) {
    const bool crashed = test::crashed_at_bookkeeping_step(nth, [&w] {
        Device again(w.tmp.path(), w.a.label, w.emu);
        (void)again.try_sync();
    });
    w.a.write(typed_again(tree));
    w.a.restart();
    w.converge();
    return crashed;
}

// Everything written is everywhere once: both devices and Drive hold
// `expected` (converge() compares all three, with nothing pending and no two
// items at one path), no conflict copy was made, and Drive made exactly one
// item per folder and note.
void expect_whole(World& w, const Tree& expected, std::size_t items_before, std::size_t created) {
    EXPECT_EQ(w.a.tree(), expected) << show(w.a.tree());
    EXPECT_EQ(w.b.tree(), expected) << show(w.b.tree());
    EXPECT_EQ(drive_view(w.emu).tree, expected) << show(drive_view(w.emu).tree);
    EXPECT_TRUE(conflict_copies(w.a.tree()).empty()) << show(w.a.tree());
    EXPECT_EQ(drive_items(w.emu), items_before + created) << "items made in Drive";
}

// Each case ends the child at one step, or at one past the last: that run
// ends without a crash. One step a case, so that each case runs on its own
// and none grows long on a slow machine.
std::string step_name(const ::testing::TestParamInfo<unsigned>& info) { return "step" + std::to_string(info.param); }

// Eight creations, each one pending row and one result.
constexpr unsigned kFirstUploadSteps = 16;

class FirstUploadEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(FirstUploadEnded, AtAnyBookkeepingStepLosesAndRepeatsNothing) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);  // the child's tokens are issued in its own copy of the emulator
    w.a.write(kFirst);
    const std::size_t before = drive_items(w.emu);
    EXPECT_EQ(crash_edit_restart(w, nth, kFirst), nth <= kFirstUploadSteps)
        << "a step of each kind per creation, and a run that ends without one";
    expect_whole(w, typed_again(kFirst), before, kFirst.size() + 1);  // and the app folder
}

INSTANTIATE_TEST_SUITE_P(InterruptedBatch, FirstUploadEnded, ::testing::Range(1u, kFirstUploadSteps + 2), step_name);

// Two pushes (each a result read back before it, its pending row and its
// result) and three creations (a pending row and a result each).
constexpr unsigned kEditsSteps = 2 * 3 + 3 * 2;

class EditsAndNewNotesEnded : public ::testing::TestWithParam<unsigned> {};

TEST_P(EditsAndNewNotesEnded, AtAnyBookkeepingStepLoseAndRepeatNothing) {
    const unsigned nth = GetParam();
    World w;
    w.emu.set_require_auth(false);
    w.share(kFirst);
    w.a.write(kEdits);
    const std::size_t before = drive_items(w.emu);
    EXPECT_EQ(crash_edit_restart(w, nth, with(kFirst, kEdits)), nth <= kEditsSteps);
    expect_whole(w, typed_again(with(kFirst, kEdits)), before, 3);
}

INSTANTIATE_TEST_SUITE_P(InterruptedBatch, EditsAndNewNotesEnded, ::testing::Range(1u, kEditsSteps + 2), step_name);

// `notes` are one group of creations, its results held until the pass
// ends. The child ends before the group's `request`-th request (bookkeeping
// step 2n-1): every row of the group is committed and Drive holds the
// items already sent. The notes are typed into again, and the next start
// loses and repeats nothing.
void end_group_before_request(const Tree& notes, std::size_t request) {
    World w;
    w.emu.set_require_auth(false);
    w.a.write(notes);
    const std::size_t before = drive_items(w.emu);
    const bool crashed = test::crashed_at_bookkeeping_step(static_cast<unsigned>(2 * request - 1), [&w] {
        Device again(w.tmp.path(), w.a.label, w.emu);
        again.engine().set_held_results_limit(std::chrono::steady_clock::duration::max());
        (void)again.try_sync();
    });
    ASSERT_TRUE(crashed);
    EXPECT_EQ(w.a.pending_ops(), notes.size()) << "the group's pending rows";
    EXPECT_EQ(drive_items(w.emu), before + 1 + (request - 1)) << "the app folder and the items sent";
    w.a.write(typed_again(notes));
    w.a.restart();
    w.converge();
    expect_whole(w, typed_again(notes), before, notes.size() + 1);
}

TEST(InterruptedBatch, AGroupOfCreationsEndedBeforeOrAmongItsRequestsLosesAndRepeatsNothing) {
    // kFirst's eight creations are one group.
    for (std::size_t request : {1u, 2u, 5u, 8u}) {
        SCOPED_TRACE("ended before request " + std::to_string(request));
        end_group_before_request(kFirst, request);
        if (::testing::Test::HasFailure()) break;
    }
}

// As many notes as one group takes; each case ends the child before one
// of the group's requests.
class FullGroupEnded : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullGroupEnded, AmongItsRequestsLosesAndRepeatsNothing) {
    Tree notes;
    for (std::size_t i = 0; i < engine::CREATION_GROUP; ++i)
        notes["n" + std::to_string(i) + ".txt"] = "note " + std::to_string(i);
    end_group_before_request(notes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(InterruptedBatch, FullGroupEnded,
                         ::testing::Values(engine::CREATION_GROUP / 2 + 1, engine::CREATION_GROUP),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return "before_request" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace velmora::sync::e2e
