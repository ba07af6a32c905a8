// A paragraph of interface text wrapped to the window's width, breaking
// Chinese text between characters and Latin text at spaces (see
// fonts::break_lines), in the current font and text colour.
#pragma once

#include <string_view>

namespace velmora::ui::widgets {

// Draws `text` wrapped at the current text-wrap position (the window's
// content edge when none is set), one item per line.
void wrapped_text(std::string_view text);

}  // namespace velmora::ui::widgets
