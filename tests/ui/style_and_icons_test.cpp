/*
 * Pins the colours and sizes of the light and dark styles and the look of the icon buttons.
 * setup_style stores the current scheme, which the accent accessors and the icon colours then
 * read, so a test must set the scheme before it asks for a colour. light_style and dark_style
 * instead take the scheme as an argument and return a style to inspect. The last test draws a real
 * button in headless frames and feeds it mouse input.
 */
#include <gtest/gtest.h>

#include "ui/shell/headless.hpp"
#include "ui/fonts/icons.hpp"
#include "ui/shell/theme.hpp"

using namespace velmora::ui;

TEST(Theme, AccentsFollowTheCurrentScheme) {
    theme::setup_style(1);
    EXPECT_EQ(theme::accent(), IM_COL32(0xB8, 0x42, 0x4F, 255));
    EXPECT_EQ(theme::accent_light(), IM_COL32(0xE0, 0x7A, 0x86, 255));
    theme::setup_style(2);
    EXPECT_EQ(theme::list_fill(), IM_COL32(0xF5, 0xF6, 0xF7, 255));
    // The accessors map unknown schemes to Blue; the styles to Gray.
    theme::setup_style(7);
    EXPECT_EQ(theme::accent(), IM_COL32(0x12, 0x72, 0xC0, 255));
    ImGuiStyle s = theme::light_style(7);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(0xDA, 0xDD, 0xE2, 255));
    theme::setup_style(0);
    EXPECT_EQ(theme::editor_fill(), IM_COL32(0xE9, 0xEF, 0xF7, 255));
}

TEST(Theme, DarkSelectionIsAccentAt55Percent) {
    // Each channel is the scheme's accent times 0.55, rounded: Blue 18, 114, 192 gives 10, 63,
    // 106, and alpha 255 gives 140. The colour is already multiplied by its alpha.
    EXPECT_EQ(theme::dark_selection_premultiplied(0), IM_COL32(10, 63, 106, 140));
    EXPECT_EQ(theme::dark_selection_premultiplied(1), IM_COL32(101, 36, 43, 140));
    EXPECT_EQ(theme::dark_selection_premultiplied(2), IM_COL32(41, 47, 54, 140));
}

TEST(Theme, DarkSchemesDifferOnlyInSelection) {
    ImGuiStyle blue = theme::dark_style(0), red = theme::dark_style(1);
    for (int i = 0; i < ImGuiCol_COUNT; ++i) {
        if (i == ImGuiCol_TextSelectedBg) continue;
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(blue.Colors[i]), ImGui::ColorConvertFloat4ToU32(red.Colors[i])) << i;
    }
    EXPECT_NE(ImGui::ColorConvertFloat4ToU32(blue.Colors[ImGuiCol_TextSelectedBg]),
              ImGui::ColorConvertFloat4ToU32(red.Colors[ImGuiCol_TextSelectedBg]));
}

TEST(Theme, WidgetsAtLeast26High) {
    for (std::uint8_t scheme : {0, 1, 2}) {
        for (const ImGuiStyle& s : {theme::light_style(scheme), theme::dark_style(scheme)}) {
            // With 14 for the content, FramePadding.y has to be at least 6 to reach 26.
            EXPECT_GE(14 + 2 * s.FramePadding.y, 26);
            EXPECT_EQ(s.ItemSpacing.x, 8);
            EXPECT_EQ(s.ItemSpacing.y, 6);
        }
    }
}

TEST(Theme, FadeRoundsAlpha) {
    EXPECT_EQ(theme::fade(IM_COL32(10, 20, 30, 255), 0.35f), IM_COL32(10, 20, 30, 89));
    // 0.7 of 255 is 178.5 and must become 179, which truncation would miss; 0.35 gives 89.25 and
    // so 89.
    EXPECT_EQ(theme::fade(IM_COL32(10, 20, 30, 255), 0.7f), IM_COL32(10, 20, 30, 179));
}

TEST(Icons, GlyphTableAndButtonSize) {
    EXPECT_EQ(icons::glyph(icons::Icon::Explorer), "\xF0\x9F\x93\x82");
    EXPECT_EQ(icons::glyph(icons::Icon::Edit), "\xE2\x9C\x8F");
    EXPECT_EQ(icons::glyph(icons::Icon::NewFolder), icons::glyph(icons::Icon::Folder));
    EXPECT_EQ(icons::codepoint(icons::Icon::Copy), U'\U0001F4D1');
    EXPECT_EQ(icons::tool_button_size(10).x, 42);
    EXPECT_EQ(icons::tool_button_size(33.9f).x, 42);
    // The width follows the caption plus 8, but not below 42: 33.9 + 8 is 41.9 and still gives 42,
    // while 60 gives 68.
    EXPECT_EQ(icons::tool_button_size(60).x, 68);
    EXPECT_EQ(icons::tool_button_size(60).y, 38);
}

TEST(Icons, DisabledColoursAreDimmed) {
    theme::setup_style(0);
    EXPECT_EQ(icons::icon_colour(true), theme::accent_light());
    EXPECT_EQ(icons::icon_colour(false), theme::fade(theme::accent_light(), 0.35f));
    EXPECT_EQ(icons::caption_colour(true, IM_COL32(1, 2, 3, 255)), theme::accent());
    // Disabled, the caption keeps the caller's colour at 0.7 alpha; enabled, it takes the accent
    // instead.
    EXPECT_EQ(icons::caption_colour(false, IM_COL32(1, 2, 3, 255)), IM_COL32(1, 2, 3, 179));
    theme::setup_style(1);
    EXPECT_EQ(icons::icon_colour(true), IM_COL32(0xE0, 0x7A, 0x86, 255));
    // The scheme outlives the test, so it is put back to 0.
    theme::setup_style(0);
}

TEST(Icons, DisabledToolButtonCannotBeClicked) {
    Headless h;
    // Presses and releases the mouse over the button across frames.
    auto click = [&](bool enabled) {
        bool clicked = false;
        for (int frame = 0; frame < 4; ++frame) {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(20, 20);
            // Frame 0 only hovers, frame 1 presses and frame 2 releases. The point (20, 20) lies
            // inside the button, which starts at (5, 5) and is at least 42 by 38.
            io.MouseDown[0] = frame == 1;
            h.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::SetCursorScreenPos(ImVec2(5, 5));
                // Gathered with |= because a click is reported in a single frame and later frames
                // would overwrite it.
                clicked |= icons::tool_button(icons::Icon::Save, "Save", enabled, false).clicked;
                ImGui::End();
            });
        }
        return clicked;
    };
    EXPECT_FALSE(click(false));
    EXPECT_TRUE(click(true));
}
