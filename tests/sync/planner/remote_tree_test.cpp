#include <gtest/gtest.h>

#include "plan_fixture.hpp"

namespace velmora::sync::planner::testing {
namespace {

std::map<std::string, std::string> paths_of(const RemoteTree& t) {
    std::map<std::string, std::string> out;
    for (const auto& [id, n] : t.nodes) out[id] = n.path.str();
    return out;
}

using Paths = std::map<std::string, std::string>;

TEST(RemoteTree, ResolvesSanitisedPathsUnderTheAppFolder) {
    World w;
    w.drive_folder("f1", "Notes", "root").drive_file("r1", "a/b", "root", "x").drive_file("r2", "con.txt", "f1", "y")
        .drive_file("r3", "in.txt", "f1", "z");
    RemoteTree t = RemoteTree::build(w.rows, "root");
    EXPECT_EQ(paths_of(t), (Paths{{"f1", "Notes"}, {"r1", "a_b"}, {"r2", "Notes/_con.txt"}, {"r3", "Notes/in.txt"}}));
    EXPECT_EQ(t.root_id, "root");
    EXPECT_EQ(t.children.at("root"), (std::vector<std::string>{"f1", "r1"}));
    EXPECT_EQ(t.children.at("f1"), (std::vector<std::string>{"r2", "r3"}));
}

TEST(RemoteTree, LeavesOutWhatCannotLiveInTheNotesFolder) {
    World w;
    w.drive_doc("g1", "Budget", "root");
    w.drive_folder("t1", "Old", "root");
    w.rows.back().trashed = true;
    w.drive_file("r1", "under-trashed.txt", "t1", "x");
    w.drive_file("r2", ".hidden", "root", "x");
    w.drive_folder("h1", ".git", "root").drive_file("r3", "config", "h1", "x");
    w.drive_file("r4", "elsewhere.txt", "not-ours", "x");
    w.drive_folder("c1", "A", "c2").drive_folder("c2", "B", "c1");
    w.drive_file("r5", "orphan.txt", "root", "x");
    w.rows.back().parent_id.reset();
    w.drive_file("r6", "plain.txt", "root", "x");
    RemoteTree t = RemoteTree::build(w.rows, "root");
    EXPECT_EQ(paths_of(t), (Paths{{"r6", "plain.txt"}}));
    for (const auto& [parent, kids] : t.children)
        for (const auto& id : kids) EXPECT_TRUE(t.nodes.count(id)) << id;
    // Untrashed items that got no node are counted under their parent, so a
    // folder holding them is never trashed as if empty.
    EXPECT_EQ(t.hidden_children.at("root"), 3u);  // the document, .hidden and .git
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
    for (const RemoteNode* n : t.descendants("a")) ids.push_back(n->item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "x", "c", "z", "y"}));
    EXPECT_TRUE(t.descendants("x").empty());
    EXPECT_TRUE(t.descendants("nope").empty());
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
    EXPECT_EQ(chain(true).nodes.size(), 140u);
    RemoteTree deep_first = chain(false);
    EXPECT_FALSE(deep_first.nodes.count("d139"));
    EXPECT_TRUE(deep_first.nodes.count("d0"));
}

}  // namespace
}  // namespace velmora::sync::planner::testing
