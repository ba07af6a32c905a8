// A group of creations whose folder Drive refuses: the notes that go into
// it are left for a later run with their pending rows gone, the others of
// the group go through, and the next run creates the rest once.
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

TEST_F(TwoDevices, NotesOfAFolderDriveRefusedWaitForTheNextRunWithNothingLeftPending) {
    a.write("start.txt", "first");
    converge();
    const Tree added = {{"work", std::nullopt}, {"work/a.txt", "alpha"}, {"work/b.txt", "beta"}, {"late.txt", "late"}};
    a.write(added);
    // The folder's create, the only metadata-only create of the run.
    emu.push_fault(Fault::on("POST", "/drive/v3/files").status_code(400));
    auto run = a.try_sync();
    ASSERT_TRUE(run) << ::testing::PrintToString(run.error());
    EXPECT_EQ(run->failed, 1u);
    EXPECT_EQ(a.pending_ops(), 1u) << "only the refused folder's row, for the next run to settle";
    const Tree in_drive = drive_view(emu).tree;
    EXPECT_EQ(in_drive, (Tree{{"start.txt", "first"}, {"late.txt", "late"}})) << show(in_drive);
    EXPECT_TRUE(drive_view(emu).duplicates.empty());

    converge();
    Tree all = added;
    all["start.txt"] = "first";
    EXPECT_EQ(drive_view(emu).tree, all) << show(drive_view(emu).tree);
    EXPECT_EQ(b.tree(), all) << show(b.tree());
    EXPECT_EQ(emu.files().size(), all.size() + 1) << "one item each, and the app folder";
}

}  // namespace
}  // namespace velmora::sync::e2e
