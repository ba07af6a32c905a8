// The notes folder a device syncs is not always the one it synced last
// time: deleted while the app was closed and made again at start, another
// folder named in the settings, or an empty folder in its place (a disk
// that is not mounted). Each time the device merges what it finds with
// Drive as a first sync does, and no note is trashed anywhere.
#include <set>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kSynced = {
    {"start.txt", "to do: call the bank"},
    {"a.txt", "alpha"},
    {"b.txt", "beta"},
    {"Work", std::nullopt},
    {"Work/plan.txt", "the plan"},
};

std::multiset<std::string> texts(const Tree& tree) {
    std::multiset<std::string> out;
    for (const auto& [path, bytes] : tree)
        if (bytes) out.insert(*bytes);
    return out;
}

struct NotesFolder : TwoDevices {
    void SetUp() override {
        a.write(kSynced);
        a.sync();
        b.sync();
        expect_converged();
        emu.clear_requests();
    }

    // Drive and both devices hold the synced notes, nothing was trashed.
    void expect_nothing_lost() {
        EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
        converge();
        EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
        EXPECT_EQ(b.tree(), kSynced) << show(b.tree());
        EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());
    }
};

TEST_F(NotesFolder, DeletedWhileClosedGetsItsNotesBackAtStart) {
    fs::remove_all(a.notes);
    a.start_as_the_app();
    ASSERT_EQ(a.read("start.txt"), std::string(engine::PLACEHOLDER_TEXT));

    a.sync();
    EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
    EXPECT_EQ(drive_view(emu).tree, kSynced) << show(drive_view(emu).tree);
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
    // Only the new, untouched to-do note gave way.
    EXPECT_EQ(a.trashed(), (std::multimap<std::string, std::string>{{"start.txt", "Welcome!"}}));
    b.sync();
    EXPECT_EQ(b.tree(), kSynced) << show(b.tree());
    expect_nothing_lost();
}

// The disk of the notes folder is not mounted: its mount point, an empty
// folder, stands at the same path. Whether the app started again or kept
// running, the device downloads the notes rather than deleting them.
TEST_F(NotesFolder, AnEmptyFolderAtTheSamePathGetsTheNotesBack) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "while running");
        const fs::path aside = tmp / (restarted ? "unmounted-1" : "unmounted-2");
        fs::rename(a.notes, aside);
        fs::create_directory(a.notes);
        if (restarted) a.restart();
        emu.clear_requests();

        a.sync();
        EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
        EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
        EXPECT_TRUE(a.trashed().empty()) << ::testing::PrintToString(a.trashed());
        expect_nothing_lost();
    }
}

// The settings name another folder that holds notes of its own, some with
// the names of synced notes: both versions of those stay, and the synced
// notes come into the new folder.
TEST_F(NotesFolder, AnotherFolderIsMergedWithTheSyncedNotes) {
    const fs::path old_folder = a.notes;
    const fs::path other = tmp / "other notes";
    test::write_file(other / "a.txt", "alpha from the other folder");
    test::write_file(other / "Work/plan.txt", "the plan");
    test::write_file(other / "c.txt", "gamma");
    a.restart_in(other);

    a.sync();
    EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
    settle();
    expect_converged();
    const Tree now = a.tree();
    const std::multiset<std::string> expected = {"alpha", "alpha from the other folder", "beta", "the plan",
                                                 "gamma", "to do: call the bank"};
    EXPECT_EQ(texts(now), expected) << show(now);
    EXPECT_EQ(now.at("b.txt"), "beta");
    EXPECT_EQ(now.at("start.txt"), "to do: call the bank");
    EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
    EXPECT_TRUE(a.trashed().empty()) << ::testing::PrintToString(a.trashed());
    EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());
    // The folder synced before is left as it was.
    EXPECT_EQ(test::read_file(old_folder / "a.txt"), "alpha");
    EXPECT_EQ(test::read_file(old_folder / "start.txt"), "to do: call the bank");
}

}  // namespace
}  // namespace velmora::sync::e2e
