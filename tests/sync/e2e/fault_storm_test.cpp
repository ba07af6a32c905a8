// Two devices syncing through a Drive that fails a seeded random fifth of
// its requests: rate limits with Retry-After, server errors, dropped
// connections and requests carried out whose answers are lost. Runs may
// fail; run after run, the devices must still arrive at one tree, with
// nothing doubled and nothing left pending.
#include <fmt/format.h>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

using velmora::testing::FaultStorm;

constexpr int kFolders = 10;
constexpr int kNotesPerFolder = 20;  // 200 notes in all

std::string note_path(int folder, int note) { return fmt::format("folder{:02}/note{:03}.txt", folder, note); }

Tree many_notes() {
    Tree tree;
    for (int f = 0; f < kFolders; ++f) {
        tree[fmt::format("folder{:02}", f)] = std::nullopt;
        for (int n = 0; n < kNotesPerFolder; ++n)
            tree[note_path(f, n)] = fmt::format("note {} of folder {}\nline two\n", n, f);
    }
    return tree;
}

struct FaultStormTest : TwoDevices {
    // Runs A then B until a whole round of successful runs finds nothing
    // to do; failed runs are expected under the storm. Returns the number
    // of rounds, or 0 when the devices never became quiet.
    int run_until_quiet(int max_rounds) {
        for (int round = 1; round <= max_rounds; ++round) {
            bool quiet = true;
            for (Device* d : {&a, &b}) {
                auto report = d->try_sync();
                if (!report || report->rounds != 1 || !report->changed.empty() || report->failed != 0 ||
                    d->pending_ops() != 0)
                    quiet = false;
            }
            if (quiet) return round;
        }
        return 0;
    }

    void expect_nothing_doubled() {
        EXPECT_TRUE(conflict_copies(a.tree()).empty()) << show(a.tree());
        EXPECT_TRUE(a.conflicts().empty());
        EXPECT_TRUE(b.conflicts().empty());
        const DriveView drive = drive_view(emu);
        EXPECT_EQ(drive.roots.size(), 1u);
        // Every live Drive item lies in the one app folder's tree, once.
        std::size_t live = 0;
        for (const auto& f : emu.files())
            if (!f.trashed && f.id != drive.roots.front()) ++live;
        EXPECT_EQ(live, drive.tree.size()) << "Drive items outside the tree";
    }
};

TEST_F(FaultStormTest, FirstSyncAndEditsOnBothDevicesEndInOneTree) {
    const Tree start = many_notes();
    a.write(start);
    emu.set_fault_storm(FaultStorm{20261216, 0.2});

    ASSERT_GT(run_until_quiet(40), 0) << "first sync never became quiet";
    EXPECT_EQ(a.tree(), start);
    EXPECT_EQ(b.tree(), start);

    // Edits on both devices, each to notes of its own, and new notes.
    Tree expected = start;
    for (int f = 0; f < kFolders; ++f) {
        const std::string mine = note_path(f, 1), theirs = note_path(f, 2);
        a.write(mine, "edited on A " + std::to_string(f));
        b.write(theirs, "edited on B " + std::to_string(f));
        expected[mine] = "edited on A " + std::to_string(f);
        expected[theirs] = "edited on B " + std::to_string(f);
    }
    a.write("folder00/new on A.txt", "new A");
    b.mkdir("fresh");
    b.write("fresh/new on B.txt", "new B");
    expected["folder00/new on A.txt"] = "new A";
    expected["fresh"] = std::nullopt;
    expected["fresh/new on B.txt"] = "new B";

    ASSERT_GT(run_until_quiet(40), 0) << "edits never became quiet";
    EXPECT_GT(emu.storm_faults(), 100u) << "the storm hardly blew";

    emu.set_fault_storm(std::nullopt);
    EXPECT_EQ(a.tree(), expected) << show(a.tree());
    expect_nothing_doubled();
    converge();
}

}  // namespace
}  // namespace velmora::sync::e2e
