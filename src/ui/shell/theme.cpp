/*
 * Turns a scheme byte into two complete ImGui styles and into single colours for code that draws
 * by hand. setup_style builds and stores the light and dark style, and apply copies one of them
 * into the current ImGui context and records which it was. The colour functions look up that
 * record and the scheme at each call, so a colour fetched before a switch is out of date after it.
 */
#include "ui/shell/theme.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::ui::theme {
namespace {

// The values fill Palette by position, from accent to selection. All members have the same type,
// so reordering them there would still compile and give the colours to the wrong parts.
constexpr Palette kBlue{{0x12, 0x72, 0xC0}, {0x4C, 0x9F, 0xE0}, {0xF4, 0xF7, 0xFB}, {0xF7, 0xF9, 0xFC},
                        {0xF7, 0xF9, 0xFC}, {0xE9, 0xEF, 0xF7}, {0xE4, 0xED, 0xF8}, {0xD3, 0xE4, 0xF6},
                        {0xC3, 0xD9, 0xF2}, {0xD5, 0xDF, 0xEB}, {0xA9, 0xC9, 0xEA}, {0xCF, 0xE3, 0xF8}};
constexpr Palette kRed{{0xB8, 0x42, 0x4F}, {0xE0, 0x7A, 0x86}, {0xFC, 0xF4, 0xF6}, {0xFC, 0xF7, 0xF8},
                       {0xFC, 0xF7, 0xF8}, {0xF7, 0xEB, 0xED}, {0xF8, 0xE4, 0xE7}, {0xF4, 0xD3, 0xD8},
                       {0xEE, 0xC2, 0xC9}, {0xEB, 0xD5, 0xD9}, {0xE3, 0xA9, 0xB2}, {0xF8, 0xD0, 0xD6}};
constexpr Palette kGray{{0x4A, 0x55, 0x63}, {0x8A, 0x94, 0x9F}, {0xF5, 0xF6, 0xF7}, {0xF8, 0xF8, 0xF9},
                        {0xF8, 0xF8, 0xF9}, {0xEF, 0xEF, 0xEF}, {0xE8, 0xE9, 0xEC}, {0xDC, 0xDE, 0xE2},
                        {0xCF, 0xD2, 0xD7}, {0xDA, 0xDC, 0xE0}, {0xB5, 0xBA, 0xC1}, {0xDA, 0xDD, 0xE2}};

std::uint8_t g_scheme = 0;
ImGuiStyle g_light, g_dark;
// Lets apply build the styles on its first call when setup_style has not run yet.
bool g_built = false;
bool g_dark_in_use = false;

// The dark style's own backgrounds: opaque, neutral greys, light enough
// apart to tell a text box from the window and a button from both.
constexpr Rgb kDarkWindow{0x0F, 0x0F, 0x0F};
constexpr Rgb kDarkPopup{0x14, 0x14, 0x14};
constexpr Rgb kDarkTextBox{0x0A, 0x0A, 0x0A};
constexpr Rgb kDarkFaint{0x16, 0x16, 0x16};
constexpr Rgb kDarkFrame{0x1E, 0x1E, 0x1E};
constexpr Rgb kDarkFrameHovered{0x28, 0x28, 0x28};
constexpr Rgb kDarkButton{0x24, 0x24, 0x24};
constexpr Rgb kDarkButtonHovered{0x2B, 0x2B, 0x2B};
constexpr Rgb kDarkButtonPressed{0x1C, 0x1C, 0x1C};
// Weak (secondary) texts: readable on every background of their style.
constexpr Rgb kLightWeak{0x6E, 0x6E, 0x6E};
constexpr Rgb kDarkWeak{0x8C, 0x8C, 0x8C};

ImU32 col(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }
ImVec4 vec(Rgb c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// Rounds to the nearest whole number: 255 * 0.55 = 140.25 gives 140. The clamp comes before the
// cast because converting a float outside the byte's range is undefined.
std::uint8_t scale(std::uint8_t v, float f) {
    float x = std::floor(static_cast<float>(v) * f + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
}

// Runs after ImGui's StyleColors call in both builders, since that call fills the whole colour
// table and would overwrite the backdrop set here.
void common(ImGuiStyle& s) {
    s.ItemSpacing = ImVec2(8, 6);
    s.FramePadding = ImVec2(8, 4);
    // ImGui has no minimum widget height: interactive widgets reach 26
    // points through the vertical padding around the 14-point font.
    s.FramePadding.y = std::max(4.0f, (26.0f - 14.0f) / 2.0f);
    s.WindowRounding = 4;
    s.FrameRounding = 3;
    s.PopupRounding = 4;
    s.Colors[ImGuiCol_ModalWindowDimBg] = ImGui::ColorConvertU32ToFloat4(kBackdrop);
}

}  // namespace

const Palette& palette(std::uint8_t scheme) {
    switch (scheme) {
        case 1: return kRed;
        case 2: return kGray;
        default: return kBlue;
    }
}

std::uint8_t current_scheme() { return g_scheme; }

ImU32 accent() { return scheme_colour(g_scheme); }
ImU32 scheme_colour(std::uint8_t scheme) {
    const Palette& p = palette(scheme);
    return col(g_dark_in_use ? p.accent_light : p.accent);
}
ImU32 accent_light() { return col(palette(g_scheme).accent_light); }
// This and editor_fill read the palette without asking which style is in use, so they return the
// same fill in the dark style.
ImU32 list_fill() { return col(palette(g_scheme).list_fill); }
ImU32 editor_fill() { return col(palette(g_scheme).editor_fill); }
ImU32 text_box_fill() { return g_dark_in_use ? col(kDarkTextBox) : IM_COL32(0xFF, 0xFF, 0xFF, 255); }
ImU32 faint_fill() { return col(g_dark_in_use ? kDarkFaint : palette(g_scheme).faint_bg); }

// Only the alpha byte changes: an alpha of 100 faded by 0.5 becomes 50. A factor above 1 stops at
// 255.
ImU32 fade(ImU32 c, float f) {
    // With straight (non-premultiplied) colours, scaling all four
    // premultiplied channels equals scaling the alpha alone.
    std::uint8_t a = static_cast<std::uint8_t>((c >> IM_COL32_A_SHIFT) & 0xFF);
    return (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(scale(a, f)) << IM_COL32_A_SHIFT);
}

// For Blue, the accent (18, 114, 192) becomes (10, 63, 106) with alpha 140. The colour is already
// multiplied by its alpha, unlike the straight one dark_style stores for selected text.
std::uint32_t dark_selection_premultiplied(std::uint8_t scheme) {
    Rgb a = palette(scheme == 0 || scheme == 1 ? scheme : 2).accent;
    return IM_COL32(scale(a.r, 0.55f), scale(a.g, 0.55f), scale(a.b, 0.55f), scale(255, 0.55f));
}

ImGuiStyle light_style(std::uint8_t scheme) {
    // Only 0 and 1 pass through and any other byte becomes 2, so 7 builds the Gray style, while
    // palette(7) alone would return Blue.
    const Palette& p = palette(scheme == 0 || scheme == 1 ? scheme : 2);
    ImGuiStyle s;
    ImGui::StyleColorsLight(&s);
    common(s);
    ImVec4* c = s.Colors;
    c[ImGuiCol_TextDisabled] = vec(kLightWeak);
    c[ImGuiCol_WindowBg] = vec({0xFF, 0xFF, 0xFF});
    // Fully transparent, so a child region shows the fill of the window it lies in.
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec({0xFF, 0xFF, 0xFF});
    c[ImGuiCol_MenuBarBg] = vec(p.panel_bg);
    c[ImGuiCol_TitleBg] = vec(p.panel_bg);
    c[ImGuiCol_TitleBgActive] = vec(p.widget_hovered);
    c[ImGuiCol_TableRowBgAlt] = vec(p.faint_bg);
    c[ImGuiCol_TextSelectedBg] = vec(p.selection);
    c[ImGuiCol_Separator] = vec(p.separator);
    c[ImGuiCol_Border] = vec(p.separator);
    c[ImGuiCol_FrameBg] = vec(p.widget_idle);
    c[ImGuiCol_FrameBgHovered] = vec(p.widget_hovered);
    c[ImGuiCol_FrameBgActive] = vec(p.widget_pressed);
    c[ImGuiCol_Button] = vec(p.widget_idle);
    c[ImGuiCol_ButtonHovered] = vec(p.widget_hovered);
    c[ImGuiCol_ButtonActive] = vec(p.widget_pressed);
    c[ImGuiCol_Header] = vec(p.selection);
    c[ImGuiCol_HeaderHovered] = vec(p.widget_hovered);
    c[ImGuiCol_HeaderActive] = vec(p.widget_pressed);
    c[ImGuiCol_CheckMark] = vec(p.accent);
    c[ImGuiCol_SliderGrab] = vec(p.accent);
    c[ImGuiCol_SliderGrabActive] = vec(p.accent);
    c[ImGuiCol_Tab] = vec(p.widget_idle);
    c[ImGuiCol_TabHovered] = vec(p.widget_hovered);
    c[ImGuiCol_TabActive] = vec(p.widget_pressed);
    c[ImGuiCol_SeparatorHovered] = vec(p.hover_outline);
    c[ImGuiCol_ResizeGrip] = vec(p.widget_idle);
    c[ImGuiCol_ResizeGripHovered] = vec(p.hover_outline);
    c[ImGuiCol_NavHighlight] = vec(p.accent);
    return s;
}

// The scheme reaches this style only through the text selection colour; the other colours are the
// fixed greys or ImGui's dark defaults.
ImGuiStyle dark_style(std::uint8_t scheme) {
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    common(s);
    ImVec4* c = s.Colors;
    // Windows are opaque: nothing behind a window shows through it. The
    // widgets are neutral so that accent-coloured captions stay readable
    // on them.
    c[ImGuiCol_TextDisabled] = vec(kDarkWeak);
    c[ImGuiCol_WindowBg] = vec(kDarkWindow);
    c[ImGuiCol_PopupBg] = vec(kDarkPopup);
    c[ImGuiCol_FrameBg] = vec(kDarkFrame);
    c[ImGuiCol_FrameBgHovered] = vec(kDarkFrameHovered);
    c[ImGuiCol_FrameBgActive] = vec(kDarkButtonHovered);
    c[ImGuiCol_Button] = vec(kDarkButton);
    c[ImGuiCol_ButtonHovered] = vec(kDarkButtonHovered);
    // Pressing darkens a button (0x24 to 0x1C), while hovering lightens it to 0x2B.
    c[ImGuiCol_ButtonActive] = vec(kDarkButtonPressed);
    Rgb a = palette(scheme == 0 || scheme == 1 ? scheme : 2).accent;
    c[ImGuiCol_TextSelectedBg] = ImVec4(a.r / 255.0f, a.g / 255.0f, a.b / 255.0f, 0.55f);
    return s;
}

// Changes the stored styles only. What ImGui draws with stays as it was until the next apply.
void setup_style(std::uint8_t scheme) {
    g_scheme = scheme;
    g_light = light_style(scheme);
    g_dark = dark_style(scheme);
    g_built = true;
}

// Replaces the context's whole style, so a change made directly to ImGui::GetStyle() lasts only
// until the next call. Without a context the choice is still recorded, and accent() follows it.
void apply(bool dark) {
    if (!g_built) setup_style(g_scheme);
    g_dark_in_use = dark;
    if (ImGui::GetCurrentContext()) ImGui::GetStyle() = dark ? g_dark : g_light;
}

bool dark_in_use() { return g_dark_in_use; }

ImU32 weak_text() {
    // Reading a style colour needs a context, so a mid grey is returned when there is none.
    if (!ImGui::GetCurrentContext()) return IM_COL32(128, 128, 128, 255);
    return ImGui::GetColorU32(ImGuiCol_TextDisabled);
}

}  // namespace velmora::ui::theme
