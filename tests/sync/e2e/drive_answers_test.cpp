// Two devices and Drive answers that must not be believed blindly: an app
// folder whose create answer was lost, and an upload that Drive stored
// with other bytes than were sent.
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

// The first device's app-folder create goes through but its answer is
// lost. Its retry must not make a second app folder, or the two devices
// would each sync with a folder of their own.
TEST_F(TwoDevices, LostAppFolderCreateAnswerStillLeavesOneFolderForBoth) {
    Tree notes;
    for (int i = 0; i < 13; ++i) notes["note" + std::to_string(i) + ".txt"] = "text " + std::to_string(i);
    a.write(notes);
    emu.push_fault(Fault::on("POST", "/drive/v3/files").answer_lost());
    a.sync();
    b.sync();
    EXPECT_EQ(drive_view(emu).roots.size(), 1u);
    EXPECT_EQ(b.tree(), notes);
    converge();
}

// A push that Drive stores with other bytes fails on its device; then both
// versions are kept, the same on both devices and in Drive.
TEST_F(TwoDevices, PushStoredWithOtherBytesEndsWithBothVersionsEverywhere) {
    a.write("plan.txt", "first");
    converge();
    a.write("plan.txt", "second");
    emu.push_fault(Fault::on("PATCH", "/upload/drive/v3/files/").content_altered());
    auto run = a.try_sync();
    ASSERT_TRUE(run) << ::testing::PrintToString(run.error());
    EXPECT_EQ(run->failed, 1u);
    const std::string stored = emu.file(drive_view(emu).id("plan.txt"))->content;
    ASSERT_NE(stored, "second");

    converge();
    const Tree tree = a.tree();
    EXPECT_EQ(tree.at("plan.txt"), "second");
    const auto copies = conflict_copies(tree);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(tree.at(copies[0]), stored);
    EXPECT_EQ(b.read("plan.txt"), "second");
}

}  // namespace
}  // namespace velmora::sync::e2e
