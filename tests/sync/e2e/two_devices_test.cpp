// Whole syncs between two devices through one Drive: what one device does
// to its notes reaches the other, and no note is ever lost on the way.
#include <set>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const std::string kBinary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0\x01", 20);

// A tree with what tends to break a sync: nesting, names outside ASCII,
// an empty note, bytes that are not text, an empty folder.
const Tree kRichTree = {
    {"a.txt", "alpha\n"},
    {"Work", std::nullopt},
    {"Work/plan.txt", "the plan\nline 2\n"},
    {"Work/Deep", std::nullopt},
    {"Work/Deep/Deeper", std::nullopt},
    {"Work/Deep/Deeper/x.md", "# deep\n"},
    {"筆記", std::nullopt},
    {"筆記/日記 2026.txt", "今天很好。\n"},
    {"Ünïcødé", std::nullopt},
    {"Ünïcødé/naïve café.txt", "crème brûlée"},
    {"empty.txt", ""},
    {"image.png", kBinary},
    {"Empty folder", std::nullopt},
};

TEST_F(TwoDevices, FirstSyncUploadsATreeUnchangedAndTheOtherDeviceLinksItsCopy) {
    a.write(kRichTree);
    const SyncReport up = a.sync();
    EXPECT_EQ(up.uploaded, 7u);

    const DriveView drive = drive_view(emu);
    ASSERT_EQ(drive.roots.size(), 1u);
    EXPECT_EQ(drive.tree, kRichTree) << show(drive.tree);
    for (const char* path : {"a.txt", "image.png", "筆記/日記 2026.txt"}) {
        auto file = emu.file(drive.id(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->app_properties["velmDevice"], "Desk A") << path;
    }
    for (auto [path, mime] : {std::pair{"image.png", "application/octet-stream"}, {"a.txt", "text/plain"}}) {
        auto file = emu.file(drive.id(path));
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->mime_type, mime) << path;
    }

    // B already holds the same notes: its first run links them all
    // without a transfer or a change in Drive.
    b.write(kRichTree);
    emu.clear_requests();
    const SyncReport linked = b.sync();
    EXPECT_EQ(linked.downloaded + linked.uploaded + linked.conflicts, 0u);
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
    EXPECT_EQ(b.entries().size(), a.entries().size());
    converge();
}

// Both devices hold `tree`, linked through Drive: A uploads it, B finds
// the same notes already in its folder.
void start_with(World& w, const Tree& tree) {
    w.a.write(tree);
    w.b.write(tree);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
}

TEST_F(TwoDevices, TheSameEditOnBothSidesIsNoConflict) {
    start_with(*this, {{"n.txt", "base"}});
    a.write("n.txt", "same new text");
    b.write("n.txt", "same new text");
    converge();
    EXPECT_TRUE(conflict_copies(a.tree()).empty()) << show(a.tree());
    EXPECT_TRUE(b.conflicts().empty());
    EXPECT_EQ(a.read("n.txt"), "same new text");
}

// Renames and moves made on either device, one after another on the same
// notes: every item keeps its Drive file (nothing re-uploaded, nothing
// trashed) and both devices end with the same tree.
TEST_F(TwoDevices, RenamesAndMovesOnEitherSideMoveTheSameDriveItems) {
    start_with(*this, {{"readme.txt", "read me"},
                       {"Inbox", std::nullopt},
                       {"Inbox/todo.txt", "todo"},
                       {"Inbox/idea.md", "idea"},
                       {"Archive", std::nullopt},
                       {"Projects", std::nullopt},
                       {"Projects/Alpha", std::nullopt},
                       {"Projects/Alpha/spec.txt", "spec"},
                       {"Projects/Alpha/日誌.txt", "日誌"}});
    struct Step {
        const char* what;
        bool on_a;
        std::function<void(Device&)> act;
        std::vector<std::pair<std::string, std::string>> renamed;  // old path -> new path
    };
    const std::vector<Step> steps = {
        {"rename a note", true, [](Device& d) { d.rename("readme.txt", "intro.txt"); },
         {{"readme.txt", "intro.txt"}}},
        {"move a note into a folder", false, [](Device& d) { d.move_into("Inbox/todo.txt", "Archive"); },
         {{"Inbox/todo.txt", "Archive/todo.txt"}}},
        {"move a note to the top", true, [](Device& d) { d.move_into("Archive/todo.txt", std::nullopt); },
         {{"Archive/todo.txt", "todo.txt"}}},
        {"rename a folder", false, [](Device& d) { d.rename("Projects/Alpha", "Beta"); },
         {{"Projects/Alpha", "Projects/Beta"},
          {"Projects/Alpha/spec.txt", "Projects/Beta/spec.txt"},
          {"Projects/Alpha/日誌.txt", "Projects/Beta/日誌.txt"}}},
        {"move a folder into another", true, [](Device& d) { d.move_into("Projects/Beta", "Archive"); },
         {{"Projects/Beta", "Archive/Beta"}, {"Projects/Beta/spec.txt", "Archive/Beta/spec.txt"}}},
        {"change only the letter case of a note", false, [](Device& d) { d.rename("intro.txt", "Intro.txt"); },
         {{"intro.txt", "Intro.txt"}}},
        {"change only the letter case of a folder", true, [](Device& d) { d.rename("Archive", "archive"); },
         {{"Archive", "archive"}, {"Archive/Beta/spec.txt", "archive/Beta/spec.txt"}}},
        {"rename a note outside the app", false,
         [](Device& d) { d.rename_outside("Inbox/idea.md", "Inbox/idea renamed.md"); },
         {{"Inbox/idea.md", "Inbox/idea renamed.md"}}},
        {"move a note outside the app", true,
         [](Device& d) { d.rename_outside("todo.txt", "archive/Beta/todo.txt"); },
         {{"todo.txt", "archive/Beta/todo.txt"}}},
        {"change only the letter case outside the app", false,
         [](Device& d) { d.rename_outside("Intro.txt", "INTRO.txt"); }, {{"Intro.txt", "INTRO.txt"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.what) + (step.on_a ? " on A" : " on B"));
        const DriveView before = drive_view(emu);
        Device& here = step.on_a ? a : b;
        step.act(here);
        const SyncReport moved = here.sync();
        EXPECT_EQ(moved.uploaded, 0u);
        EXPECT_EQ(moved.deleted_remote, 0u);
        const SyncReport arrived = other(here).sync();
        EXPECT_EQ(arrived.downloaded, 0u);
        EXPECT_EQ(arrived.deleted_local, 0u);
        converge();
        const DriveView after = drive_view(emu);
        EXPECT_EQ(after.tree.size(), before.tree.size()) << show(after.tree);
        for (const auto& [from, to] : step.renamed) {
            ASSERT_TRUE(after.ids.count(to)) << to << " missing in Drive:\n" << show(after.tree);
            EXPECT_EQ(after.id(to), before.id(from)) << from << " -> " << to;
            EXPECT_FALSE(after.ids.count(from)) << from;
        }
        for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    }
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
}

// Deletions travel as trashing: Drive's trash on the way up, the app trash
// on the way down, with a tombstone on each device.
TEST_F(TwoDevices, DeletionsReachTheOtherDeviceThroughBothTrashes) {
    start_with(*this, {{"keep.txt", "keep"},
                       {"gone.txt", "gone bytes"},
                       {"Folder", std::nullopt},
                       {"Folder/one.txt", "one"},
                       {"Folder/Sub", std::nullopt},
                       {"Folder/Sub/two.txt", "two"},
                       {"a.txt", "a"},
                       {"b.txt", "b"}});
    const DriveView before = drive_view(emu);

    a.remove("gone.txt");
    EXPECT_EQ(a.sync().deleted_remote, 1u);
    auto gone = emu.file(before.id("gone.txt"));
    ASSERT_TRUE(gone) << "deleted for good in Drive";
    EXPECT_TRUE(gone->trashed);
    EXPECT_EQ(b.sync().deleted_local, 1u);
    EXPECT_FALSE(b.exists("gone.txt"));
    EXPECT_EQ(b.trashed(), (std::multimap<std::string, std::string>{{"gone.txt", "gone bytes"}}));
    ASSERT_EQ(a.tombstones().size(), 1u);
    EXPECT_EQ(a.tombstones()[0].origin, "local-delete");
    EXPECT_EQ(a.tombstones()[0].remote_id, before.id("gone.txt"));
    ASSERT_EQ(b.tombstones().size(), 1u);
    EXPECT_EQ(b.tombstones()[0].origin, "remote-delete");
    EXPECT_EQ(b.tombstones()[0].path, "gone.txt");
    converge();

    b.remove("Folder");
    EXPECT_GE(b.sync().deleted_remote, 2u);
    for (const char* p : {"Folder", "Folder/one.txt", "Folder/Sub", "Folder/Sub/two.txt"}) {
        auto item = emu.file(before.id(p));
        ASSERT_TRUE(item) << p << " deleted for good in Drive";
    }
    EXPECT_TRUE(emu.file(before.id("Folder"))->trashed);
    a.sync();
    EXPECT_FALSE(a.exists("Folder"));
    const auto in_trash = a.trashed();
    EXPECT_EQ(in_trash.count("Folder/one.txt") + in_trash.count("one.txt"), 1u) << in_trash.size();
    EXPECT_EQ(in_trash.count("Folder/Sub/two.txt") + in_trash.count("Sub/two.txt") + in_trash.count("two.txt"), 1u);
    converge();
    EXPECT_EQ(a.tree(), (Tree{{"a.txt", "a"}, {"b.txt", "b"}, {"keep.txt", "keep"}}));
    for (Device* d : {&a, &b}) {
        std::set<std::string> origins;
        for (const auto& t : d->tombstones()) origins.insert(t.path + " " + t.origin);
        EXPECT_TRUE(origins.count(d == &b ? "Folder/one.txt local-delete" : "Folder/one.txt remote-delete"))
            << d->label;
    }
}

// A folder deleted on A while B moved a note out of it. Only the content
// of a note counts as a change, so the deletion takes the moved note with
// it; it must still be recoverable: in B's app trash with its bytes, and
// in Drive's trash, never deleted for good.
TEST(TwoDevicesDeleteAndMove, ANoteMovedOutOfAFolderDeletedElsewhereIsNeverDestroyed) {
    for (const bool deleting_side_first : {true, false}) {
        SCOPED_TRACE(deleting_side_first ? "A syncs first" : "B syncs first");
        World w;
        start_with(w, {{"n.txt", "base"}, {"F", std::nullopt}, {"F/one.txt", "one"}});
        const std::string id = drive_view(w.emu).id("F/one.txt");
        w.a.remove("F");
        w.b.move_into("F/one.txt", std::nullopt);
        Device& first = deleting_side_first ? w.a : w.b;
        first.sync();
        w.other(first).sync();
        w.converge();
        const Tree t = w.a.tree();
        EXPECT_EQ(t.at("n.txt"), "base");
        if (t.count("one.txt")) {
            EXPECT_EQ(t.at("one.txt"), "one");
        } else {
            const auto trashed = w.b.trashed();
            EXPECT_TRUE(trashed.count("one.txt") && trashed.find("one.txt")->second == "one") << show(t);
            auto file = w.emu.file(id);
            ASSERT_TRUE(file) << "deleted for good in Drive";
            EXPECT_EQ(file->content, "one");
        }
    }
}

}  // namespace
}  // namespace velmora::sync::e2e
