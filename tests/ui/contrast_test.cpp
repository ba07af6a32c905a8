// Every text colour of both styles against every background it is drawn
// on, by the WCAG contrast ratio: body texts at least 4.5:1; captions on
// the light style's buttons, whose colours the light palette fixes, at
// least 3:1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/shell/headless.hpp"
#include "ui/shell/theme.hpp"

using namespace velmora::ui;

namespace {

// Channels run from 0 to 1 as stored in the style, still gamma-encoded. There is no alpha, so
// translucent colours have to pass through `over` first.
struct Colour {
    float r, g, b;
};

// `c` (straight alpha) over the opaque `under`.
Colour over(ImVec4 c, Colour under) {
    // Each channel is a mix weighted by alpha: white at 0.25 over black gives 0.25.
    return {c.x * c.w + under.r * (1 - c.w), c.y * c.w + under.g * (1 - c.w), c.z * c.w + under.b * (1 - c.w)};
}
// Alpha is discarded, so this suits only colours that are drawn solid.
Colour opaque(ImU32 c) {
    const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    return {v.x, v.y, v.z};
}

double luminance(Colour c) {
    // The channels are made linear before they are weighted, with a straight segment for very dark
    // values. The weights add up to 1, so white gives 1 and black 0.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double ratio(Colour a, Colour b) {
    const double la = luminance(a), lb = luminance(b);
    // Taking the lighter colour as numerator makes the order of arguments irrelevant. Results run
    // from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Pair {
    std::string what;
    Colour text, background;
    double at_least;
};

// The pairs of the style in use: what the panels, windows, lists, text
// boxes and buttons draw.
std::vector<Pair> pairs(bool dark) {
    // Colours are read from the live ImGui style and theme, so `setup_style` and `apply` must
    // already have run, with the same `dark` value as passed here.
    const ImGuiStyle& s = ImGui::GetStyle();
    const Colour window = opaque(ImGui::GetColorU32(ImGuiCol_WindowBg));
    const Colour popup = opaque(ImGui::GetColorU32(ImGuiCol_PopupBg));
    const theme::Rgb pb = theme::palette(theme::current_scheme()).panel_bg;
    // The dark style gives panels the window's background, while the light one uses the scheme's
    // own panel colour.
    const Colour panel = dark ? window : opaque(IM_COL32(pb.r, pb.g, pb.b, 255));
    const Colour list = opaque(dark ? theme::text_box_fill() : theme::list_fill());
    const Colour text_box = opaque(theme::text_box_fill());
    const Colour read_only = opaque(dark ? theme::faint_fill() : theme::editor_fill());
    const Colour text = over(s.Colors[ImGuiCol_Text], window);
    const Colour weak = over(s.Colors[ImGuiCol_TextDisabled], window);
    const Colour accent = opaque(theme::accent());
    const Colour button = over(s.Colors[ImGuiCol_Button], window);
    const Colour button_hovered = over(s.Colors[ImGuiCol_ButtonHovered], window);
    const Colour frame = over(s.Colors[ImGuiCol_FrameBg], window);
    const Colour header = over(s.Colors[ImGuiCol_Header], window);
    // Selected text sits inside a text box, so the translucent selection is laid over that fill
    // and not over the window.
    const Colour selection = over(s.Colors[ImGuiCol_TextSelectedBg], text_box);
    const Colour highlight = opaque(dark ? IM_COL32(107, 85, 16, 255) : IM_COL32(255, 229, 143, 255));
    const double caption = dark ? 4.5 : 3.0;
    std::vector<Pair> out = {
        {"text on windows", text, window, 4.5},
        {"text on menus and dialogs", text, popup, 4.5},
        {"text on panels", text, panel, 4.5},
        {"text in lists", text, list, 4.5},
        {"text being edited", text, text_box, 4.5},
        {"read-only text", text, read_only, 4.5},
        {"selected text", text, selection, 4.5},
        {"highlighted text", text, highlight, 4.5},
        {"text in fields", text, frame, 4.5},
        {"text on selected rows", text, header, 4.5},
        {"text on buttons", text, button, 4.5},
        {"text on hovered buttons", text, button_hovered, 4.5},
        {"weak text on windows", weak, window, 4.5},
        {"weak text on panels", weak, panel, 4.5},
        {"weak text in lists", weak, list, 4.5},
        {"weak text on menus", weak, popup, 4.5},
        {"accent text on windows", accent, window, 4.5},
        {"accent text on panels", accent, panel, 4.5},
        {"accent text in lists", accent, list, 4.5},
        {"accent text on menus", accent, popup, 4.5},
        {"accent captions on buttons", accent, button, caption},
        {"accent captions on hovered buttons", accent, button_hovered, caption},
    };
    // Settings writes each colour scheme's name in that scheme's colour.
    for (std::uint8_t scheme : {0, 1, 2}) {
        const std::string name = "the name of scheme " + std::to_string(scheme);
        out.push_back({name + " on windows", opaque(theme::scheme_colour(scheme)), window, 4.5});
        out.push_back({name + " on menus", opaque(theme::scheme_colour(scheme)), popup, 4.5});
    }
    return out;
}

}  // namespace

TEST(Contrast, EveryTextIsReadableOnItsBackgrounds) {
    Headless h;
    for (std::uint8_t scheme : {0, 1, 2}) {
        for (bool dark : {false, true}) {
            // The scheme is set before light or dark is applied, and `pairs` is called only after
            // both, since it reads their result. Three schemes in two styles with 28 pairs each
            // make 168 checks.
            theme::setup_style(scheme);
            theme::apply(dark);
            for (const Pair& p : pairs(dark)) {
                const double r = ratio(p.text, p.background);
                EXPECT_GE(r, p.at_least) << (dark ? "dark" : "light") << ", scheme " << int(scheme) << ": " << p.what;
            }
        }
    }
    // The theme is shared by the whole process, so it is put back to scheme 0 in the light style
    // for tests that run later.
    theme::setup_style(0);
    theme::apply(false);
}

TEST(Contrast, TheBackdropDimsBothStyles) {
    Headless h;
    for (bool dark : {false, true}) {
        theme::apply(dark);
        const ImVec4 dim = ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg];
        const Colour window = opaque(ImGui::GetColorU32(ImGuiCol_WindowBg));
        // Black at alpha 100 of 255 leaves about 61% of each channel, so any window colour other
        // than pure black gets darker.
        const Colour dimmed = over(dim, window);
        EXPECT_LT(luminance(dimmed), luminance(window)) << (dark ? "dark" : "light");
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(dim), IM_COL32(0, 0, 0, 100));
    }
    theme::apply(false);
}
