// The file tree in the left panel: the to-do button and the note tree.
// Drawing only records actions; they are carried out after the tree has
// been drawn, in the order recorded.
#pragma once

#include <vector>

#include "ui/panels/file_tree/tree_actions.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::file_tree {

// Draws the panel, then carries out the actions of this frame.
void tree_panel(app::VelmApp& app);

// Carries out a frame's actions in order (each may replace the dialog
// that an earlier one opened).
void carry_out(app::VelmApp& app, const std::vector<TreeAction>& actions);

}  // namespace velmora::ui::file_tree
