// The note tree shown by the file tree: the notes folder read from disk,
// folders before files, each sorted by case-folded name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "notes/paths.hpp"

namespace velmora::notes::manager {

// The to-do note at the top of the notes folder (never shown in the tree).
inline constexpr std::string_view START_NOTE = "start.txt";
inline constexpr std::string_view START_NOTE_TEXT = "Welcome!";

// Folders deeper than this are listed without their children.
inline constexpr std::size_t TREE_MAX_DEPTH = 63;

struct TreeNode {
    std::string name;                // the entry's file name
    paths::RelPath path;             // its place below the notes folder
    std::vector<TreeNode> children;  // folders first; empty for a file
    bool is_dir = false;
};

// Reads the notes folder into the tree. Skips ignored names, symbolic
// links, names that are not valid UTF-8, unreadable entries and the
// top-level to-do note; an unreadable folder is shown empty. Takes no lock.
std::vector<TreeNode> build_tree(const std::filesystem::path& notes_dir);

// True when the folder holds an entry whose name equals `name` under the
// case fold of RelPath::key (hidden and ignored entries included); false
// when the folder cannot be listed.
bool name_exists(const std::filesystem::path& folder, std::string_view name);

}  // namespace velmora::notes::manager
