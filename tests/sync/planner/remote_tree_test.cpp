/*
 * Checks how RemoteTree::build turns Drive rows into a tree: which rows get a node, under which
 * path, in what order, and which are merely counted as hidden. Rows come from a World or are put
 * together by hand, and two helpers flatten the tree into ids and paths that compare with
 * literals. Row order matters: it orders siblings, decides between rows that share an id, and
 * affects how deep a chain may go. The first test stands apart and checks TreeItem on its own.
 */
#include <gtest/gtest.h>

#include "plan_fixture.hpp"

namespace velmora::sync::planner::testing {
namespace {

// Keyed by id, so the comparison ignores node order, and two nodes with one id would collapse into
// a single entry. Where duplicates matter, check t.nodes.size() as well.
std::map<std::string, std::string> paths_of(const RemoteTree& t) {
    std::map<std::string, std::string> out;
    for (const RemoteNode& n : t.nodes) out[std::string(n.item.id())] = n.path.str();
    return out;
}

// Keeps the order in which children() gives the nodes, so comparing with a vector checks the order
// of siblings too.
std::vector<std::string> child_ids(const RemoteTree& t, const std::string& folder_id) {
    std::vector<std::string> out;
    for (const RemoteNode* n : t.children(folder_id)) out.emplace_back(n->item.id());
    return out;
}

using Paths = std::map<std::string, std::string>;

// What the tree keeps of a row reads back as the row had it: absent and
// empty texts apart, long and non-ASCII texts whole, through copies too.
TEST(TreeItem, KeepsEveryPlanningColumnOfTheRow) {
    auto row = [](std::string id, std::string name, std::optional<std::string> parent,
                  std::optional<std::string> md5) {
        database::RemoteItem r;
        r.id = std::move(id);
        r.name = std::move(name);
        r.parent_id = std::move(parent);
        r.md5 = std::move(md5);
        return r;
    };
    // The second row has neither parent nor MD5, while the third has an empty name and an empty
    // MD5 that must not turn into a missing one. The last has texts from 70 to 4000 bytes long
    // beside a one-character MD5.
    std::vector<database::RemoteItem> rows{
        row("1abc", "note.txt", "root", std::string(32, 'f')),
        row("orphan", "x", std::nullopt, std::nullopt),
        row("empty-md5", "", "p", ""),
        row(std::string(4000, 'i'), "Ärger über 日本語 — " + std::string(300, 'n'), std::string(70, 'p'), "d"),
    };
    rows[0].size = 12;
    rows[0].version = 7;
    rows[1].is_folder = true;
    auto opt = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    };
    for (const database::RemoteItem& r : rows) {
        const TreeItem original(r);
        const TreeItem copy = original;
        for (const TreeItem* item : {&original, &copy}) {
            EXPECT_EQ(item->id(), r.id);
            EXPECT_EQ(item->name(), r.name);
            EXPECT_EQ(item->parent_id(), opt(r.parent_id)) << r.id;
            EXPECT_EQ(item->md5(), opt(r.md5)) << r.id;
            EXPECT_EQ(item->is_folder, r.is_folder);
            EXPECT_EQ(item->size, r.size);
            EXPECT_EQ(item->version, r.version);
        }
    }
}

TEST(RemoteTree, ResolvesSanitisedPathsUnderTheAppFolder) {
    World w;
    w.drive_folder("f1", "Notes", "root").drive_file("r1", "a/b", "root", "x").drive_file("r2", "con.txt", "f1", "y")
        .drive_file("r3", "in.txt", "f1", "z");
    RemoteTree t = RemoteTree::build(w.rows, "root");
    // A slash cannot stay inside one path component, so "a/b" becomes "a_b", not a file in a
    // folder "a". The reserved Windows device name con gets an underscore in front, extension or
    // not.
    EXPECT_EQ(paths_of(t), (Paths{{"f1", "Notes"}, {"r1", "a_b"}, {"r2", "Notes/_con.txt"}, {"r3", "Notes/in.txt"}}));
    EXPECT_EQ(t.root_id, "root");
    EXPECT_EQ(child_ids(t, "root"), (std::vector<std::string>{"f1", "r1"}));
    EXPECT_EQ(child_ids(t, "f1"), (std::vector<std::string>{"r2", "r3"}));
}

TEST(RemoteTree, LeavesOutWhatCannotLiveInTheNotesFolder) {
    World w;
    w.drive_doc("g1", "Budget", "root");
    w.drive_folder("t1", "Old", "root");
    // rows.back() is the row just added because its id is new; for an id already present drive()
    // replaces in place, and back() would be some other row.
    w.rows.back().trashed = true;
    w.drive_file("r1", "under-trashed.txt", "t1", "x");
    w.drive_file("r2", ".hidden", "root", "x");
    w.drive_folder("h1", ".git", "root").drive_file("r3", "config", "h1", "x");
    w.drive_file("r4", "elsewhere.txt", "not-ours", "x");
    // Each of these folders names the other as its parent, so the way up never reaches root and
    // building must still end.
    w.drive_folder("c1", "A", "c2").drive_folder("c2", "B", "c1");
    w.drive_file("r5", "orphan.txt", "root", "x");
    w.rows.back().parent_id.reset();
    w.drive_file("r6", "plain.txt", "root", "x");
    RemoteTree t = RemoteTree::build(w.rows, "root");
    EXPECT_EQ(paths_of(t), (Paths{{"r6", "plain.txt"}}));
    EXPECT_EQ(child_ids(t, "root"), (std::vector<std::string>{"r6"}));
    // Untrashed items that got no node are counted under their parent, so a
    // folder holding them is never trashed as if empty.
    EXPECT_EQ(t.hidden_children.at("root"), 3u);  // the document, .hidden and .git
    // h1 has no node itself, yet its child r3 is counted under it.
    EXPECT_EQ(t.hidden_children.at("h1"), 1u);
    EXPECT_EQ(t.hidden_children.count("t1"), 1u);  // its untrashed child
}

TEST(RemoteTree, HiddenItemsBelowAFolder) {
    World w;
    w.drive_folder("a", "A", "root").drive_folder("b", "B", "a").drive_doc("g", "Doc", "b").drive_folder("c", "C", "root");
    w.drive_file("x", "gone.txt", "c", "1");
    w.rows.back().trashed = true;
    RemoteTree t = RemoteTree::build(w.rows, "root");
    EXPECT_TRUE(t.has_hidden_below("a"));
    EXPECT_TRUE(t.has_hidden_below("b"));
    EXPECT_FALSE(t.has_hidden_below("c"));  // a trashed item goes nowhere
}

TEST(RemoteTree, DescendantsDirectChildrenFirstThenDepthFirst) {
    World w;
    w.drive_folder("a", "A", "root").drive_folder("b", "B", "a").drive_file("x", "x", "a", "1").drive_folder("c", "C", "a")
        .drive_file("y", "y", "b", "1").drive_file("z", "z", "c", "1");
    RemoteTree t = RemoteTree::build(w.rows, "root");
    std::vector<std::string> ids;
    for (const RemoteNode* n : t.descendants("a")) ids.emplace_back(n->item.id());
    // The children of a come first in row order (b, x, c); then the folders are opened from the
    // last one back, so c gives z before b gives y.
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "x", "c", "z", "y"}));
    EXPECT_TRUE(t.descendants("x").empty());
    EXPECT_TRUE(t.descendants("nope").empty());
}

TEST(RemoteTree, NodesAreFoundByIdWhateverOrderTheRowsCameIn) {
    // Ids in descending order, and two ids given twice: the first row of an
    // id stands for it, even when that row is trashed and the second is not.
    World w;
    auto file = [](std::string id, std::string name, std::string parent, std::string_view c, bool trashed) {
        database::RemoteItem r = World::row(std::move(id), std::move(name), std::move(parent), false);
        r.md5 = md5(c);
        r.trashed = trashed;
        return r;
    };
    w.drive_folder("z-folder", "Z", "root");
    // Pushed straight into rows, because drive() would replace the earlier row of a repeated id
    // and leave no duplicate.
    for (auto r : {file("y-file", "y.txt", "z-folder", "1", false), file("dup", "first.txt", "z-folder", "2", false),
                   file("dup", "second.txt", "root", "3", false), file("gone", "old.txt", "root", "4", true),
                   file("gone", "new.txt", "root", "5", false), file("a-file", "a.txt", "z-folder", "6", false)})
        w.rows.push_back(std::move(r));
    RemoteTree t = RemoteTree::build(w.rows, "root");
    struct Case {
        const char* id;
        const char* path;  // "" when the id has no node
    };
    for (const Case& c : {Case{"z-folder", "Z"}, Case{"y-file", "Z/y.txt"}, Case{"dup", "Z/first.txt"},
                          Case{"a-file", "Z/a.txt"}, Case{"gone", ""}, Case{"root", ""}, Case{"nope", ""}}) {
        const RemoteNode* n = t.node(c.id);
        if (*c.path == '\0') {
            EXPECT_EQ(n, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(n, nullptr) << c.id;
        EXPECT_EQ(n->item.id(), c.id);
        EXPECT_EQ(n->path.str(), c.path);
    }
    // Eight rows give four nodes: root itself, the second dup row and both gone rows get none.
    EXPECT_EQ(t.nodes.size(), 4u);
    EXPECT_EQ(t.node("dup")->item.md5(), md5("2"));
    EXPECT_EQ(child_ids(t, "z-folder"), (std::vector<std::string>{"y-file", "dup", "a-file"}));
    EXPECT_EQ(child_ids(t, "root"), (std::vector<std::string>{"z-folder"}));
}

TEST(RemoteTree, LevelLimitDependsOnInputOrder) {
    // A chain of 140 folders below the app folder.
    auto chain = [](bool parents_first) {
        World w;
        std::vector<database::RemoteItem> rows;
        for (int i = 0; i < 140; ++i)
            rows.push_back(World::row("d" + std::to_string(i), "d", i == 0 ? "root" : "d" + std::to_string(i - 1), true));
        if (!parents_first) std::reverse(rows.begin(), rows.end());
        rows.insert(rows.begin(), w.rows.front());
        return RemoteTree::build(rows, "root");
    };
    // Parents first, all 140 levels get nodes. In reverse, d139 comes before the 139 chain folders
    // above it and gets none, while d0 directly below root still does, so the same rows can give
    // different trees.
    EXPECT_EQ(chain(true).nodes.size(), 140u);
    RemoteTree deep_first = chain(false);
    EXPECT_EQ(deep_first.node("d139"), nullptr);
    EXPECT_NE(deep_first.node("d0"), nullptr);
}

}  // namespace
}  // namespace velmora::sync::planner::testing
