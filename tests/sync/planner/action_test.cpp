/*
 * Pins down the rules that hold for actions and plans in general, outside the decision for one
 * particular item. The first tests build Action values by hand and check their keys, their sort
 * order, the conflict texts and what an action takes over from a database entry. The later ones
 * describe a World of entries, local items and Drive items, run it and look at the counts and
 * paths of the resulting Plan. No state is shared between tests.
 */
#include <gtest/gtest.h>

#include "plan_fixture.hpp"

namespace velmora::sync::planner::testing {
namespace {

// Initialises Action by position, so reordering its fields means changing this line too. Both IDs
// and the conflict start unset; tests fill in the ones they need.
Action act(ActionKind kind, std::string_view path, bool folder = false) {
    return Action{P(path), std::nullopt, std::nullopt, folder, std::nullopt, kind};
}

// Takes the vector by value, so sorting leaves the caller's actions alone. The kind goes in front
// of the path because the order depends on both.
std::vector<std::string> sorted_paths(std::vector<Action> actions) {
    sort_actions(actions);
    std::vector<std::string> out;
    for (const Action& a : actions) out.push_back(std::string(name(a.kind)) + " " + a.path.str());
    return out;
}

// An unset ID leaves its segment empty instead of dropping it, so "||r2" still shows that r2 is
// the remote ID and not the uid. Only the path is lower-cased.
TEST(ActionKey, JoinsKindLowerCasedPathAndIds) {
    Action push = act(ActionKind::PushContent, "Notes/A.txt");
    push.uid = "u1";
    push.remote_id = "r1";
    EXPECT_EQ(push.key(), "PushContent|notes/a.txt|u1|r1");
    Action down = act(ActionKind::Download, "a.txt");
    down.remote_id = "r2";
    EXPECT_EQ(down.key(), "Download|a.txt||r2");
    EXPECT_EQ(act(ActionKind::Upload, "b.txt").key(), "Upload|b.txt||");
    EXPECT_EQ(act(ActionKind::Upload, "B.TXT").key(), act(ActionKind::Upload, "b.txt").key());
}

// Depth counts in opposite directions: a folder can go only after what lies inside it, and can be
// created only after its parent.
TEST(ActionOrder, FoldersDeletedDeepestFirstAndCreatedParentsFirst) {
    EXPECT_EQ(sorted_paths({act(ActionKind::DeleteLocal, "a", true), act(ActionKind::DeleteLocal, "a/b/c", true),
                            act(ActionKind::DeleteLocal, "a/b", true)}),
              (std::vector<std::string>{"DeleteLocal a/b/c", "DeleteLocal a/b", "DeleteLocal a"}));
    EXPECT_EQ(sorted_paths({act(ActionKind::CreateLocalFolder, "a/b/c", true), act(ActionKind::CreateLocalFolder, "a", true),
                            act(ActionKind::CreateLocalFolder, "a/b", true)}),
              (std::vector<std::string>{"CreateLocalFolder a", "CreateLocalFolder a/b", "CreateLocalFolder a/b/c"}));
}

// Within TrashRemote the file z.txt precedes the folder a, although "a" is the smaller path.
// Within Upload, a.txt precedes B.txt because B compares as b; plain byte order would put the
// capital first.
TEST(ActionOrder, ClassesThenDepthThenLowerCasedPath) {
    EXPECT_EQ(sorted_paths({act(ActionKind::TrashRemote, "a", true), act(ActionKind::Upload, "B.txt"),
                            act(ActionKind::TrashRemote, "z.txt"), act(ActionKind::Upload, "a.txt"),
                            act(ActionKind::MoveRemote, "y/z.txt"), act(ActionKind::Forget, "q.txt"),
                            act(ActionKind::CreateRemoteFolder, "n", true)}),
              (std::vector<std::string>{"Forget q.txt", "CreateRemoteFolder n", "MoveRemote y/z.txt", "Upload a.txt",
                                        "Upload B.txt", "TrashRemote z.txt", "TrashRemote a"}));
}

// Both paths lower-case to x.txt, with the same kind and depth, so the input order has to decide.
TEST(ActionOrder, EqualKeysKeepProductionOrder) {
    Action a = act(ActionKind::Upload, "x.txt");
    a.uid = "first";
    Action b = act(ActionKind::Upload, "X.txt");
    b.uid = "second";
    std::vector<Action> v{a, b};
    sort_actions(v);
    EXPECT_EQ(*v[0].uid, "first");
    EXPECT_EQ(*v[1].uid, "second");
}

TEST(ConflictKindText, StoredTexts) {
    EXPECT_EQ(as_str(ConflictKind::EditEdit), "edit_edit");
    EXPECT_EQ(as_str(ConflictKind::DeleteLocalEditRemote), "delete_local_edit_remote");
    EXPECT_EQ(as_str(ConflictKind::EditLocalDeleteRemote), "edit_local_delete_remote");
    EXPECT_EQ(as_str(ConflictKind::RenameRename), "rename_rename");
    EXPECT_EQ(as_str(ConflictKind::FirstSync), "first_sync");
}

TEST(ActionFromEntry, TakesIdsAndFolderFlagKeepsTheRest) {
    // The entry's path D differs from the action's E, which shows that the path is not taken over,
    // while u9, r9 and the folder flag are.
    database::Entry e = World::entry("u9", "D", "r9", "root");
    e.kind = database::EntryKind::Folder;
    Action a = act(ActionKind::MoveRemote, "E");
    a.conflict = ConflictKind::RenameRename;
    Action b = action_from_entry(a, database::PlanningEntry::from(e));
    EXPECT_EQ(describe(b), "MoveRemote E u9 r9 dir !rename_rename");
}

TEST(PlanCounts, FileEntriesAndTrashedFiles) {
    World w;
    for (int i = 0; i < 15; ++i) {
        std::string n = "n" + std::to_string(i) + ".txt";
        w.entry_file("u" + std::to_string(i), n, "r" + std::to_string(i), "root", "v1");
        w.drive_file("r" + std::to_string(i), n, "root", "v1");
        // Files 10 to 14 exist on all three sides and need nothing. Files 0 to 9 lack only the
        // local copy, so they read as deleted here and give the ten deletions.
        if (i >= 10) w.local_file(n, "v1");
    }
    w.entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root");
    Plan p = w.run();
    EXPECT_EQ(p.remote_deletions, 10u);
    EXPECT_EQ(p.file_entries, 15u);
    EXPECT_EQ(p.local_deletions, 0u);
    ASSERT_EQ(p.actions.size(), 11u);  // ten files and the empty folder
    EXPECT_EQ(describe(p.actions.back()), "TrashRemote D uf f1 dir");
}

TEST(PlanCounts, NoDifferencesStillCountsFileEntries) {
    Plan p = World().synced_file("u1", "a.txt", "r1", "root", "v1").synced_folder("u2", "F", "f2", "root").run();
    EXPECT_TRUE(p.actions.empty());
    EXPECT_TRUE(p.notices.empty());
    EXPECT_EQ(p.file_entries, 1u);
}

TEST(FreeNames, StayWithinTheNameLimit) {
    std::string stem(196, 'x');
    // The suffix " (2)" needs 4 more bytes, so the stem must shrink from 196 to 192: 192 + 4 + 4 =
    // 200. The local folder holding the name is what forces the suffix.
    std::string name = stem + ".txt";  // exactly 200 bytes
    Plan p = World().local_folder(name).drive_file("r1", name, "root", "v1").run();
    ASSERT_EQ(p.actions.size(), 2u);
    const Action& down = p.actions[1];
    EXPECT_EQ(down.kind, ActionKind::Download);
    std::string got = down.path.str();
    EXPECT_EQ(got.size(), 200u);
    EXPECT_TRUE(got.ends_with("x (2).txt")) << got;
    EXPECT_TRUE(notes::paths::is_valid_name(got));
    // The other device sanitises the Drive name it receives back to itself.
    EXPECT_EQ(notes::paths::sanitize_name(got), got);
}

}  // namespace
}  // namespace velmora::sync::planner::testing
