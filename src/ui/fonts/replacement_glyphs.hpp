// Which windows of a frame drew the replacement glyph "�" (U+FFFD): the
// atlas draws it for every character that no font of the set has. At
// debug level of "velmora::ui::fonts" each frame that differs from the one
// before logs one line per such window, so a run of the real program
// tells where characters were lost.
#pragma once

#include <string>
#include <vector>

struct ImDrawData;

namespace velmora::ui::fonts {

struct ReplacementCount {
    std::string window;  // the draw list's owner (a child: "parent/child_id")
    int glyphs = 0;
};

// The windows of `data` that drew the replacement glyph, and how often.
std::vector<ReplacementCount> replacement_glyphs(const ImDrawData& data);

// Logs them at debug level when that level is on and they changed.
void log_replacement_glyphs(const ImDrawData& data);

}  // namespace velmora::ui::fonts
