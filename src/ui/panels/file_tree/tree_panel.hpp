// The file tree in the left panel: the to-do button and the note tree.
// Drawing only records actions; the application carries them out after
// the tree has been drawn, in the order recorded.
#pragma once

#include <vector>

#include "app/tree_choices.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::file_tree {

using app::file_tree::TreeAction;
using app::file_tree::TreeView;
namespace action = app::file_tree::action;

// Draws the panel from `view` and returns the actions the user asked for,
// in the order asked.
std::vector<TreeAction> tree(const TreeView& view);

// Builds the view, draws the panel, then hands this frame's actions to
// the application.
void tree_panel(app::VelmApp& app);

}  // namespace velmora::ui::file_tree
