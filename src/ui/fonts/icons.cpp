/*
 * Draws the interface's icons, together with the labels and buttons built around them, through
 * ImGui and in the theme's colours. An icon is drawn as a private-use character of the icons font,
 * found by the icon's number; the code point table serves callers that want the real symbol. The
 * label and the buttons measure their texts first, reserve that area as one ImGui item, then paint
 * into it through the window's draw list. The code keeps no state of its own: fonts are looked up
 * at every use, so a rebuilt atlas is picked up at once.
 */
#include "ui/fonts/icons.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"
#include "utils/utf8.hpp"

namespace velmora::ui::icons {
namespace {

// Has to equal the size at which the caption font is baked (13 in the font set), or captions are
// drawn rescaled.
constexpr float kCaptionSize = 13;

// Indexed by the enum's value, so the order must follow Icon exactly. NewFolder and Folder share
// 0x1F4C1.
constexpr char32_t kGlyphs[kIconCount] = {
    0x1F4C2, 0x1F504, 0x2795, 0x1F4C1, 0x270F, 0x1F4BE, 0x274C, 0x2796, 0x21A9, 0x1F4E6, 0x1F4E5, 0x1F310,
    0x2139,  0x1F4CB, 0x1F4C1, 0x1F4C4, 0x1F50D, 0x1F313, 0x2699, 0x26A0, 0x2601, 0x1F4BB, 0x1F4D1,
};

std::string utf8(char32_t cp) {
    std::string out;
    utils::append_utf8(out, cp);
    return out;
}

// Falls back to ImGui's current font while the font set has no icons font, so callers never have
// to test for null.
ImFont* icon_font() {
    ImFont* f = fonts::font_set().icons;
    return f ? f : ImGui::GetFont();
}

ImFont* text_font() {
    ImFont* f = fonts::font_set().regular;
    return f ? f : ImGui::GetFont();
}

// The captions' font: bold, baked at its size so that it stays sharp.
ImFont* caption_font() {
    ImFont* f = fonts::font_set().caption;
    return f ? f : text_font();
}

}  // namespace

// The modulo keeps a value outside the enum within the table: 23 wraps to entry 0.
char32_t codepoint(Icon icon) { return kGlyphs[static_cast<int>(icon) % kIconCount]; }
std::string glyph(Icon icon) { return utf8(codepoint(icon)); }
std::string icon_text(Icon icon) { return utf8(fonts::icon_char(static_cast<int>(icon))); }

// The 8 leaves 4 on either side of the caption. A caption 30 wide gives 38, raised to the minimum
// of 42; one 50 wide gives 58.
ImVec2 tool_button_size(float caption_width) { return ImVec2(std::max(caption_width + 8.0f, 42.0f), 38.0f); }

ImVec2 icon_only_button_size() { return ImVec2(30.0f, 38.0f); }

// Measures with the same font and size as tool_button, so a layout planned from this width matches
// the button drawn later. Change both together.
float tool_button_width(std::string_view caption) {
    const ImVec2 csz =
        caption_font()->CalcTextSizeA(kCaptionSize, FLT_MAX, 0, caption.data(), caption.data() + caption.size());
    return tool_button_size(csz.x).x;
}

ImU32 icon_colour(bool enabled) {
    return enabled ? theme::accent_light() : theme::fade(theme::accent_light(), 0.35f);
}

ImU32 caption_colour(bool enabled, ImU32 weak_text) {
    return enabled ? theme::accent() : theme::fade(weak_text, 0.7f);
}

void paint_icon(ImDrawList* dl, Icon icon, ImVec2 min, ImVec2 max, bool enabled) {
    // Only the height sets the size; the width of the rectangle serves for centring alone.
    float size = max.y - min.y;
    std::string t = icon_text(icon);
    ImFont* f = icon_font();
    ImVec2 ext = f->CalcTextSizeA(size, FLT_MAX, 0, t.c_str());
    ImVec2 at((min.x + max.x - ext.x) * 0.5f, (min.y + max.y - ext.y) * 0.5f);
    dl->AddText(f, size, at, icon_colour(enabled), t.c_str());
}

float fit_scale(ImVec2 ink, float side) {
    const float longer = std::max(ink.x, ink.y);
    return longer > 0 ? side / longer : 0.0f;
}

void paint_glyph(ImDrawList* dl, std::string_view glyph, ImVec2 min, ImVec2 max, ImU32 colour) {
    if (glyph.empty()) return;
    const std::string text = fonts::drawable(glyph);
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, text.c_str(), text.c_str() + text.size());
    ImFont* f = text_font();
    const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(c));
    if (!g) return;
    // Ink 10 wide and 5 high in a 20 by 20 square gives scale 2, so it is drawn 20 by 10.
    const float scale = fit_scale(ImVec2(g->X1 - g->X0, g->Y1 - g->Y0), std::min(max.x - min.x, max.y - min.y));
    if (scale <= 0) return;
    const ImVec2 centre((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    // The glyph's box is relative to the pen position, so the scaled middle of the ink is taken
    // off the centre. Ink from 2 to 12 at scale 2 puts the pen 14 left of it.
    const ImVec2 at(centre.x - (g->X0 + g->X1) * 0.5f * scale, centre.y - (g->Y0 + g->Y1) * 0.5f * scale);
    dl->AddText(f, f->FontSize * scale, at, colour, text.c_str(), text.c_str() + length);
}

ImVec2 icon_label(Icon icon, std::string_view text, ImU32 text_colour, float icon_size) {
    std::string t = icon_text(icon);
    ImFont* f = icon_font();
    ImFont* tf = text_font();
    ImVec2 isz = f->CalcTextSizeA(icon_size, FLT_MAX, 0, t.c_str());
    ImVec2 tsz = tf->CalcTextSizeA(14, FLT_MAX, 0, text.data(), text.data() + text.size());
    float h = std::max(isz.y, tsz.y);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The icon stands on the bottom of the row while the text is centred: with heights 20 and 14
    // the text starts 3 lower.
    dl->AddText(f, icon_size, ImVec2(pos.x, pos.y + h - isz.y), theme::accent_light(), t.c_str());
    dl->AddText(tf, 14, ImVec2(pos.x + isz.x + 6, pos.y + (h - tsz.y) * 0.5f), text_colour, text.data(),
                text.data() + text.size());
    ImVec2 size(isz.x + 6 + tsz.x, h);
    // Draw list calls don't move the layout cursor; this item claims the space so that the next
    // widget lands after it.
    ImGui::Dummy(size);
    return size;
}

bool icon_button(const char* id, Icon icon, std::string_view text, ImU32 text_colour, float icon_size) {
    // Read before the button is submitted, which moves the cursor on.
    ImVec2 pos = ImGui::GetCursorScreenPos();
    std::string t = icon_text(icon);
    ImVec2 isz = icon_font()->CalcTextSizeA(icon_size, FLT_MAX, 0, t.c_str());
    ImVec2 tsz = text_font()->CalcTextSizeA(14, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImVec2 size(isz.x + 6 + tsz.x + 2 * pad.x, std::max(isz.y, tsz.y) + 2 * pad.y);
    bool clicked = ImGui::InvisibleButton(id, size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Filled before the texts are added, so that the highlight lies behind them.
    if (ImGui::IsItemHovered())
        dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4);
    float cy = pos.y + size.y * 0.5f;
    dl->AddText(icon_font(), icon_size, ImVec2(pos.x + pad.x, cy - isz.y * 0.5f), theme::accent_light(), t.c_str());
    dl->AddText(text_font(), 14, ImVec2(pos.x + pad.x + isz.x + 6, cy - tsz.y * 0.5f), text_colour, text.data(),
                text.data() + text.size());
    return clicked;
}

void icon_inline(Icon icon, float size) {
    std::string t = icon_text(icon);
    ImGui::PushFont(icon_font());
    // The icons font is baked at its own size, so the window scale brings it to `size`: 14 from a
    // font of 40 is 0.35. The scale is expected to be 1 on entry, as it is put back to 1 below.
    ImGui::SetWindowFontScale(size / ImGui::GetFontSize());
    ImGui::PushStyleColor(ImGuiCol_Text, theme::accent_light());
    ImGui::TextUnformatted(t.c_str());
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
}

ToolButtonResult tool_button(const ToolIcon& icon, std::string_view caption, bool enabled, bool selected,
                             bool show_caption) {
    ToolButtonResult r;
    ImFont* tf = text_font();
    ImFont* cf = caption_font();
    ImVec2 csz = cf->CalcTextSizeA(kCaptionSize, FLT_MAX, 0, caption.data(), caption.data() + caption.size());
    ImVec2 size = show_caption ? tool_button_size(csz.x) : icon_only_button_size();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // Buttons with the same caption in one ID scope would collide, since the inner id is always
    // "tool".
    ImGui::PushID(caption.data(), caption.data() + caption.size());
    if (!enabled) ImGui::BeginDisabled();
    // Disabled buttons still report hovering (for their tooltips).
    r.clicked = ImGui::InvisibleButton("tool", size) && enabled;
    if (!enabled) ImGui::EndDisabled();
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::PopID();
    // A button scrolled out of view skips the painting but still returns its result.
    if (!ImGui::IsItemVisible()) return r;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 max(pos.x + size.x, pos.y + size.y);
    // Selection wins over hovering, and shows on a disabled button too; the hover fill needs an
    // enabled one.
    if (selected)
        dl->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_TextSelectedBg), 4);
    else if (enabled && r.hovered)
        dl->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4);
    float cx = pos.x + size.x * 0.5f;
    // The icon sits above the caption, or in the middle without one.
    const float cy = pos.y + (show_caption ? 11 : size.y * 0.5f);
    // An 18 by 18 square. Above a caption it spans 2 to 20 of the button's 38, and a caption 13
    // high takes 23 to 36, which leaves a gap of 3.
    ImVec2 sq_min(cx - 9, cy - 9), sq_max(cx + 9, cy + 9);
    if (const Icon* i = std::get_if<Icon>(&icon)) {
        paint_icon(dl, *i, sq_min, sq_max, enabled);
    } else {
        // Passed without an end pointer below, so it must be null-terminated.
        const char* g = std::get<const char*>(icon);
        ImVec2 gsz = tf->CalcTextSizeA(15, FLT_MAX, 0, g);
        dl->AddText(tf, 15, ImVec2(cx - gsz.x * 0.5f, cy - gsz.y * 0.5f), icon_colour(enabled), g);
    }
    if (!show_caption) return r;
    ImU32 cc = caption_colour(enabled, theme::weak_text());
    // On whole pixels, so that the baked glyphs are drawn unblurred.
    const ImVec2 at(std::round(cx - csz.x * 0.5f), std::round(max.y - 2 - csz.y));
    dl->AddText(cf, kCaptionSize, at, cc, caption.data(), caption.data() + caption.size());
    return r;
}

}  // namespace velmora::ui::icons
