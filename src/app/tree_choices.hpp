// The file tree's side of the application: the read-only view the tree
// draws, and carrying out the actions a frame of the tree recorded.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/tree_actions.hpp"
#include "i18n/texts.hpp"
#include "notes/tree.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::app::file_tree {

// What the tree draws: the notes, which folders are expanded (by their
// lower-cased path), the open note's path and the language's texts.
struct TreeView {
    const std::vector<notes::manager::TreeNode>& tree;
    const std::set<std::string>& expanded;
    std::optional<std::string> open_path;  // none: no note is open
    const i18n::Table& texts;
};

TreeView tree_view(const VelmApp& app);

// Carries out a frame's actions in order (each may replace the dialog
// that an earlier one opened).
void carry_out(VelmApp& app, const std::vector<TreeAction>& actions);

}  // namespace velmora::app::file_tree
