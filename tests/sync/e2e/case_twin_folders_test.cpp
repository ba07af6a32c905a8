// Folder names that differ only in letter case on one device: the sync
// never leaves such a pair quietly split. A note moved into a folder
// under the spelling the window showed before the sync renamed it joins
// the folder as it is now spelled.
#include <set>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

TEST_F(TwoDevices, AMoveIntoAFolderRenamedByCaseJoinsItOnEveryDevice) {
    a.write({{"Travel", std::nullopt}, {"Travel/a.txt", "tickets"}, {"n.txt", "hotel 🏨 𝄞"}});
    a.sync();
    b.sync();
    b.rename("Travel", "TRAVEL");
    b.sync();
    a.sync();  // A takes the new spelling
    ASSERT_TRUE(a.exists("TRAVEL/a.txt"));
    // The window on A still showed "Travel" when the user moved the note.
    a.move_into("n.txt", "Travel");
    converge();

    const Tree want = {{"TRAVEL", std::nullopt}, {"TRAVEL/a.txt", "tickets"}, {"TRAVEL/n.txt", "hotel 🏨 𝄞"}};
    EXPECT_EQ(a.tree(), want) << show(a.tree());
    EXPECT_EQ(b.tree(), want) << show(b.tree());
    EXPECT_EQ(drive_view(emu).tree, want) << show(drive_view(emu).tree);
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
    for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    for (const auto& m : a.log_messages()) EXPECT_EQ(m.find("letter case"), std::string::npos) << m;
}

// Another program writes under the old spelling of a folder that another
// device renamed by case: those notes join the synced folder on this
// device too, and reach the others there; no split is left to warn of.
TEST_F(TwoDevices, NotesUnderTheOldSpellingJoinTheSyncedFolder) {
    a.write({{"Travel", std::nullopt}, {"Travel/a.txt", "tickets"}, {"Travel/Days", std::nullopt},
             {"Travel/Days/1.txt", "beach"}});
    a.sync();
    b.sync();
    b.rename("Travel", "TRAVEL");
    b.sync();
    a.sync();
    ASSERT_TRUE(a.exists("TRAVEL/a.txt"));
    a.write("Travel/n.txt", "hotel 𝄞");
    a.write("Travel/Days/2.txt", "hills");
    converge();

    const Tree want = {{"TRAVEL", std::nullopt},          {"TRAVEL/a.txt", "tickets"},
                       {"TRAVEL/n.txt", "hotel 𝄞"},       {"TRAVEL/Days", std::nullopt},
                       {"TRAVEL/Days/1.txt", "beach"},    {"TRAVEL/Days/2.txt", "hills"}};
    EXPECT_EQ(b.tree(), want) << show(b.tree());
    EXPECT_EQ(drive_view(emu).tree, want) << show(drive_view(emu).tree);
    EXPECT_EQ(a.tree(), want) << show(a.tree());
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
    for (const auto& m : a.log_messages()) EXPECT_EQ(m.find("letter case"), std::string::npos) << m;
}

// A note under the old spelling whose name the synced folder already holds
// (letter case aside) stays where it is and is not synced; the warnings
// name it and its folder, never the synced ones, and the synced note is
// left as it was everywhere.
TEST_F(TwoDevices, ANoteTheSyncedFolderHoldsUnderAnotherCaseStaysBehindAndIsNamed) {
    a.write({{"Travel", std::nullopt}, {"Travel/a.txt", "tickets"}});
    a.sync();
    b.sync();
    b.rename("Travel", "TRAVEL");
    b.sync();
    a.sync();
    a.write("Travel/A.txt", "another tickets note 𝄞");
    a.write("Travel/n.txt", "hotel");
    emu.clear_requests();
    settle();

    const Tree synced = {{"TRAVEL", std::nullopt}, {"TRAVEL/a.txt", "tickets"}, {"TRAVEL/n.txt", "hotel"}};
    EXPECT_EQ(b.tree(), synced) << show(b.tree());
    EXPECT_EQ(drive_view(emu).tree, synced) << show(drive_view(emu).tree);
    Tree on_a = synced;
    on_a["Travel"] = std::nullopt;
    on_a["Travel/A.txt"] = "another tickets note 𝄞";
    EXPECT_EQ(a.tree(), on_a) << show(a.tree());
    for (const auto& req : drive_writes(emu)) EXPECT_EQ(req.find("PATCH /upload/"), std::string::npos) << req;
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
    std::set<std::string> warned;
    for (const auto& m : a.log_messages())
        if (m.find("letter case") != std::string::npos) warned.insert(m);
    EXPECT_EQ(warned,
              (std::set<std::string>{
                  "Travel differs from TRAVEL only in letter case, so Travel is not synced. Rename one of them to "
                  "sync both.",
                  "Travel/A.txt differs from TRAVEL/a.txt only in letter case, so Travel/A.txt is not synced. Rename "
                  "one of them to sync both."}));
}

}  // namespace
}  // namespace velmora::sync::e2e
