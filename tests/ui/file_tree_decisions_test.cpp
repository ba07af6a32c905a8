// The file tree's decisions: row names, conflict marks, menus, rename
// prompt text and move targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tree_actions.hpp"

using velmora::i18n::Text;

namespace ft = velmora::app::file_tree;
using velmora::notes::manager::TreeNode;
using velmora::notes::paths::RelPath;

namespace {

// The result of parse is dereferenced unchecked, so pass only literals that are valid relative
// paths.
RelPath P(const char* s) { return *RelPath::parse(s); }

// The row name is the last part of the path: "A/B" gives "B". The closing `true` marks a folder,
// even one without children.
TreeNode folder(const char* path, std::vector<TreeNode> children = {}) {
    RelPath p = P(path);
    return TreeNode{std::string(p.file_name()), p, std::move(children), true};
}
TreeNode note(const char* path) {
    RelPath p = P(path);
    return TreeNode{std::string(p.file_name()), p, {}, false};
}

}  // namespace

TEST(FileTreeNames, ShownNameDropsOnlyAFinalTxt) {
    struct Case {
        const char* name;
        bool dir;
        const char* shown;
    } cases[] = {
        {"a.txt", false, "a"},          {"Plan.TXT", false, "Plan"}, {".txt", false, ".txt"},
        {"a.txt.md", false, "a.txt.md"}, {"a.md", false, "a.md"},    {"box.txt", true, "box.txt"},
        {"日記.Txt", false, "日記"},
    };
    // The ending goes only from a file, in any letter case, and only if a name is left: "Plan.TXT"
    // becomes "Plan", while ".txt" and the folder "box.txt" stay whole.
    for (const auto& c : cases) EXPECT_EQ(ft::shown_name(c.name, c.dir), c.shown) << c.name;
}

TEST(FileTreeNames, ConflictMarkSearchesOnlyBeforeTheLastDot) {
    EXPECT_TRUE(ft::is_conflict_copy("plan_conflict_laptop_20240101-101010.txt"));
    EXPECT_TRUE(ft::is_conflict_copy("plan_conflict_x"));
    EXPECT_TRUE(ft::is_conflict_copy("._conflict_x"));  // only a leading dot: whole name
    // The last dot comes before the mark, so only "plan" is searched and the mark after the dot
    // does not count.
    EXPECT_FALSE(ft::is_conflict_copy("plan.x_conflict_y"));
    // Unlike the .txt ending, the mark must match in letter case.
    EXPECT_FALSE(ft::is_conflict_copy("plan_CONFLICT_x.txt"));
    EXPECT_FALSE(ft::is_conflict_copy("plan.txt"));
}

TEST(FileTreeMenus, EntriesAndActionsInOrder) {
    RelPath f = P("Work/Plans");
    auto menu = ft::folder_menu(f);
    // Asserted rather than expected, because the lines below index into the menu.
    ASSERT_EQ(menu.size(), 6u);
    std::vector<Text> texts;
    for (auto& e : menu) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<Text>{Text::NewNoteHere, Text::NewFolderHere, Text::Rename, Text::MoveToMenu, Text::Delete, Text::ShowInFileManager}));
    EXPECT_TRUE(menu[2].separator_before);
    // std::get throws on another alternative, so these lines check the type of each action as well
    // as its folder.
    EXPECT_EQ(std::get<ft::action::NewNote>(menu[0].action).folder, f);
    EXPECT_EQ(std::get<ft::action::NewFolder>(menu[1].action).folder, f);
    EXPECT_TRUE(std::get<ft::action::Delete>(menu[4].action).is_folder);

    auto file = ft::file_menu(P("a.txt"));
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(file[0].text, Text::Open);
    EXPECT_TRUE(file[1].separator_before);
    EXPECT_FALSE(std::get<ft::action::Delete>(file[3].action).is_folder);
    EXPECT_EQ(std::get<ft::action::Reveal>(file[4].action).path, P("a.txt"));

    auto bg = ft::background_menu();
    ASSERT_EQ(bg.size(), 2u);
    EXPECT_EQ(bg[0].text, Text::New);
    // The background belongs to no folder, so both of its actions carry an empty optional instead
    // of a path.
    EXPECT_FALSE(std::get<ft::action::NewNote>(bg[0].action).folder.has_value());
    EXPECT_FALSE(std::get<ft::action::NewFolder>(bg[1].action).folder.has_value());
}

TEST(FileTreeRename, InitialNameDependsOnWhatIsOnDisk) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("velm-tree-rename-" + std::to_string(::getpid()));
    fs::create_directories(root / "dir.txt");
    std::ofstream(root / "Note.TXT") << "x";
    std::ofstream(root / ".txt") << "x";
    EXPECT_EQ(ft::rename_initial_name(P("Note.TXT"), root / "Note.TXT"), "Note");
    EXPECT_EQ(ft::rename_initial_name(P(".txt"), root / ".txt"), ".txt");
    // The path text alone would allow "dir", but a folder on disk keeps its full name.
    EXPECT_EQ(ft::rename_initial_name(P("dir.txt"), root / "dir.txt"), "dir.txt");
    // Nothing exists at this path, so it is not known to be a file and the ending stays.
    EXPECT_EQ(ft::rename_initial_name(P("gone.txt"), root / "gone.txt"), "gone.txt");
    fs::remove_all(root);
}

TEST(FileTreeMove, TargetsLeaveOutTheItemAndItsSubfolders) {
    std::vector<TreeNode> tree{
        folder("A", {folder("A/B", {folder("A/B/C")}), note("A/n.txt")}),
        folder("a2"),
        note("top.txt"),
    };
    auto all = ft::folder_paths(tree);
    // Depth first, each parent before its children and siblings in tree order; the notes are left
    // out.
    EXPECT_EQ(all, (std::vector<RelPath>{P("A"), P("A/B"), P("A/B/C"), P("a2")}));
    // A folder: not itself, not below it, letter case ignored.
    EXPECT_EQ(ft::move_targets(all, P("a/b")), (std::vector<RelPath>{P("A"), P("a2")}));
    // A note: every folder, its own included.
    EXPECT_EQ(ft::move_targets(all, P("A/n.txt")), all);
}
