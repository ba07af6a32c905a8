// Where a text of the interface breaks into lines for a given width.
//
// Latin words stay whole and break at spaces; Chinese, Japanese and
// Korean text has no spaces and breaks between any two of its
// characters, except that closing punctuation (，。、」） and the like)
// never starts a line and an opening bracket (「（《 and the like) never
// ends one. A word wider than the whole line is cut where it must be.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace velmora::ui::fonts {

// The width of a piece of text, as the font that draws it measures it.
using MeasureText = std::function<float(std::string_view)>;

// The lines of `text` at `width`: one per line break in the text, more
// where a line is wider than `width`. The spaces at which a line breaks
// are left out (neither at its end nor at the next line's start).
std::vector<std::string_view> break_lines(std::string_view text, float width, const MeasureText& measure);

}  // namespace velmora::ui::fonts
