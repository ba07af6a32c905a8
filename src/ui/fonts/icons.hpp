// The program's icon kit: 23 icons, each one glyph of the "icons" font,
// drawn in the light accent of the current colour scheme.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <imgui.h>

namespace velmora::ui::icons {

enum class Icon : std::uint8_t {
    Explorer, Refresh, New, NewFolder, Edit, Save, Cancel, Insert, Wrap, Backup, Restore, Language,
    About, Todo, Folder, Note, Search, Theme, Settings, Warning, Cloud, Local, Copy,
};
inline constexpr int kIconCount = 23;

// The icon's code point and its UTF-8 text (one code point).
char32_t codepoint(Icon icon);
std::string glyph(Icon icon);
// The text that draws the icon with the icons font (a private-use
// character standing for the glyph).
std::string icon_text(Icon icon);

// What a tool button shows above its caption: an icon, or a short glyph
// text drawn with the text font ("═", "A▲", "A▼").
using ToolIcon = std::variant<Icon, const char*>;

// Size of a tool button for a caption of the given width.
ImVec2 tool_button_size(float caption_width);
// Size of a tool button that shows its icon only.
ImVec2 icon_only_button_size();
// Width of a tool button showing `caption`, measured in the caption font.
float tool_button_width(std::string_view caption);

// Colour of an icon or glyph text: the light accent, at 35 % when disabled.
ImU32 icon_colour(bool enabled);
// Colour of a tool button's caption: the accent, or the weak text colour
// at 70 % when disabled.
ImU32 caption_colour(bool enabled, ImU32 weak_text);

// Paints the icon centred in [min, max], at the rectangle's height.
void paint_icon(ImDrawList* dl, Icon icon, ImVec2 min, ImVec2 max, bool enabled);

// The scale that makes ink of size `ink` fill a square of `side` on its
// longer side; 0 for a glyph without ink.
float fit_scale(ImVec2 ink, float side);
// Paints the first character of `glyph` (drawn with the text font) with
// its ink scaled to fill the square [min, max] on its longer side and
// centred in it, so that glyphs of any face show at one size.
void paint_glyph(ImDrawList* dl, std::string_view glyph, ImVec2 min, ImVec2 max, ImU32 colour);

// An icon followed by a text (6 points apart) as a label; returns its size.
ImVec2 icon_label(Icon icon, std::string_view text, ImU32 text_colour, float icon_size);
// The same as a flat button; true when clicked.
bool icon_button(const char* id, Icon icon, std::string_view text, ImU32 text_colour, float icon_size);
// The icon alone inline with text, at `size`.
void icon_inline(Icon icon, float size);

struct ToolButtonResult {
    bool clicked = false;
    bool hovered = false;
};
// The toolbar's button: icon above a bold 13-point caption, at least 42 × 38;
// without `show_caption`, the icon alone in the middle of a narrow button.
// Either way its id is made from the caption.
ToolButtonResult tool_button(const ToolIcon& icon, std::string_view caption, bool enabled, bool selected,
                             bool show_caption = true);

}  // namespace velmora::ui::icons
