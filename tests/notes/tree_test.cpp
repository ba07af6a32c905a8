/*
 * Checks the tree of folders and notes built from disk, and the lookup that tells whether a name
 * is taken. The tree tests build the tree from a scratch folder and compare names, order, nesting
 * and relative paths. For the broadest case the nodes are first turned into indented text, so that
 * a whole tree is compared at once.
 */
#include "notes/tree.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace velmora::notes::manager {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// "name/" for folders, children indented below.
void render(const std::vector<TreeNode>& nodes, std::string& out, int indent = 0) {
    for (const auto& n : nodes) {
        // Each level adds two spaces, so a note in a top-level folder is indented by two.
        out += std::string(indent * 2, ' ') + n.name + (n.is_dir ? "/" : "") + "\n";
        render(n.children, out, indent + 1);
    }
}

std::string tree_text(const fs::path& root) {
    std::string out;
    render(build_tree(root), out);
    return out;
}

TEST(BuildTree, HidesWhatIsNotANoteAndSortsFoldersFirst) {
    test::TempDir tmp;
    const fs::path r = tmp / "Notes";
    // The start note is left out at the root, here in upper case, while Work/start.txt one level
    // down is listed.
    write_file(r / "START.TXT", "");
    write_file(r / "Work/start.txt", "");
    write_file(r / "Work/b.txt", "");
    write_file(r / "Work/A.txt", "");
    write_file(r / ".git/config", "");
    write_file(r / "~$x.docx", "");
    write_file(r / "zeta.txt", "");
    write_file(r / "Alpha.txt", "");
    write_file(r / "x.swp", "");
    // The byte FF never occurs in UTF-8, so this name is not valid text and the entry is left out.
    write_file(r / "bad\xFFname.txt", "");
    fs::create_directories(r / "archive");
    fs::create_directories(tmp / "elsewhere/inner");
    // Links are left out, whether they lead to a folder outside or to a listed note.
    fs::create_directory_symlink(tmp / "elsewhere", r / "linked");
    fs::create_symlink(r / "zeta.txt", r / "link.txt");
    EXPECT_EQ(tree_text(r),
              "archive/\n"
              "Work/\n"
              "  A.txt\n"
              "  b.txt\n"
              "  start.txt\n"
              "Alpha.txt\n"
              "zeta.txt\n");
}

TEST(BuildTree, PathsFollowTheFolders) {
    test::TempDir tmp;
    write_file(tmp / "a/b/c.txt", "");
    const auto tree = build_tree(tmp.path());
    ASSERT_EQ(tree.size(), 1u);
    // Paths are relative to the root and do not contain its name.
    EXPECT_EQ(tree[0].path.str(), "a");
    ASSERT_EQ(tree[0].children.size(), 1u);
    EXPECT_TRUE(tree[0].children[0].is_dir);
    ASSERT_EQ(tree[0].children[0].children.size(), 1u);
    EXPECT_EQ(tree[0].children[0].children[0].path.str(), "a/b/c.txt");
    EXPECT_FALSE(tree[0].children[0].children[0].is_dir);
}

TEST(BuildTree, CaseFoldedOrderIsStable) {
    test::TempDir tmp;
    // Ä folds to ä which sorts after z byte-wise; "b" and "B" fold equal.
    for (const char* n : {"\xC3\x84.txt", "z.txt", "B.txt", "a.txt"}) write_file(tmp / n, "");
    const auto tree = build_tree(tmp.path());
    std::vector<std::string> names;
    for (const auto& n : tree) names.push_back(n.name);
    // B.txt sorts as b.txt and so lands between a and z; by its raw byte it would come first. The
    // name shown keeps its own case.
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "B.txt", "z.txt", "\xC3\x84.txt"}));
}

TEST(BuildTree, DeepChainsStopAtLevel64) {
    test::TempDir tmp;
    fs::path p = tmp.path();
    // Makes a chain of 70 nested folders, d0 to d69, with nothing beside them.
    for (int i = 0; i < 70; ++i) p /= "d" + std::to_string(i);
    fs::create_directories(p);
    auto nodes = build_tree(tmp.path());
    int level = 0;
    const TreeNode* last = nullptr;
    while (!nodes.empty()) {
        ASSERT_EQ(nodes.size(), 1u);
        last = &nodes[0];
        // Depth counts from zero: d0 has depth 0, so the deepest node kept, d64, has depth 64 and
        // the chain holds 65 nodes.
        EXPECT_EQ(last->path.depth(), static_cast<std::size_t>(level));
        if (last->children.empty()) break;
        // The children live inside nodes, so they are copied out before nodes is overwritten. That
        // leaves last dangling until the next round sets it again.
        auto next = last->children;
        nodes = std::move(next);
        ++level;
    }
    EXPECT_EQ(level, 64);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->name, "d64");
}

TEST(BuildTree, MissingFolderIsEmpty) {
    test::TempDir tmp;
    EXPECT_TRUE(build_tree(tmp / "missing").empty());
}

TEST(NameExists, FoldsCaseAndCountsHiddenEntries) {
    test::TempDir tmp;
    write_file(tmp / "\xC3\x84pfel.txt", "");
    write_file(tmp / ".hidden", "");
    // Folding covers letters beyond ASCII: the stored name has a capital Ä, the query a small ä.
    EXPECT_TRUE(name_exists(tmp.path(), "\xC3\xA4PFEL.TXT"));
    EXPECT_TRUE(name_exists(tmp.path(), ".HIDDEN"));
    // Only case is folded; a letter without its umlaut is a different name.
    EXPECT_FALSE(name_exists(tmp.path(), "apfel.txt"));
    EXPECT_FALSE(name_exists(tmp / "missing", "x"));
}

}  // namespace
}  // namespace velmora::notes::manager
