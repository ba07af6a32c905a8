// The window's look: the toolkit's light and dark styles adjusted for the
// user's colour scheme (Blue 0, Red 1, Gray 2). The current scheme is one
// byte of global state, written only by setup_style and read by the
// accent accessors at draw time.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace velmora::ui::theme {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Palette {
    Rgb accent, accent_light, list_fill, panel_bg, faint_bg, editor_fill, widget_idle,
        widget_hovered, widget_pressed, separator, hover_outline, selection;
};

// The palette of a scheme byte (1 Red, 2 Gray, anything else Blue for
// the accessors; setup_style maps anything but 0 and 1 to Gray).
const Palette& palette(std::uint8_t scheme);

// The current scheme (starts as Blue).
std::uint8_t current_scheme();

// Colours of the current scheme, opaque. While the dark style is in use
// the accent is the scheme's light accent: the accent itself is too dark
// to read on the dark backgrounds.
ImU32 accent();
ImU32 accent_light();
// The colour a scheme's own name is written in (Settings shows each
// scheme in its colour): like accent(), that scheme's accent on the light
// style and its light accent on the dark one.
ImU32 scheme_colour(std::uint8_t scheme);
ImU32 list_fill();
ImU32 editor_fill();

// The background of text boxes (white in the light style) and the faint
// background (the read-only editor in the dark style), of the style in use.
ImU32 text_box_fill();
ImU32 faint_fill();

// The modal backdrop: black at alpha 100, dimming whatever it covers.
constexpr ImU32 kBackdrop = IM_COL32(0, 0, 0, 100);

// Fixed state colours.
constexpr ImU32 kGood = IM_COL32(0x2E, 0x9E, 0x5B, 255);
constexpr ImU32 kReadOnly = IM_COL32(0x88, 0x88, 0x88, 255);
constexpr ImU32 kLossy = IM_COL32(0xD9, 0x8C, 0x1F, 255);
constexpr ImU32 kFailed = IM_COL32(0xD0, 0x45, 0x45, 255);
constexpr ImU32 kDestructive = IM_COL32(208, 69, 69, 255);
constexpr ImU32 kWarning = IM_COL32(217, 140, 31, 255);

// `c` with every premultiplied channel scaled by `f` (rounded), i.e. its
// opacity scaled by `f`.
ImU32 fade(ImU32 c, float f);

// The dark style's selection fill of a scheme: the accent at 55 %,
// as premultiplied RGBA.
std::uint32_t dark_selection_premultiplied(std::uint8_t scheme);

// The two adjusted styles of a scheme.
ImGuiStyle light_style(std::uint8_t scheme);
ImGuiStyle dark_style(std::uint8_t scheme);

// Stores the scheme as the current one and rebuilds both styles from it.
void setup_style(std::uint8_t scheme);
// Puts the light or the dark style into the current ImGui context.
void apply(bool dark);
// Whether the dark style is the one in use (the last apply).
bool dark_in_use();

// The weak (dimmed) text colour of the style in use.
ImU32 weak_text();

}  // namespace velmora::ui::theme
