// The decisions of the right-click menus that are not toolkit calls: when
// a right-click opens a menu, where a menu lies on the screen, and the
// scale that brings every icon glyph to one size.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/fonts/icons.hpp"
#include "ui/widgets/context_menu.hpp"

using namespace velmora::ui;
using context_menu::Opening;

TEST(ContextMenu, ARightClickSwallowedByAnotherMenuOpensThisOneAFrameLater) {
    struct Case {
        bool place_clicked, over_place, other_open;
        Opening want;
    };
    const Case cases[] = {
        {true, false, false, Opening::Now},
        {false, true, true, Opening::NextFrame},  // the open menu took the click
        {false, true, false, Opening::None},      // the place reports its own clicks
        {false, false, true, Opening::None},      // a click elsewhere only closes the open menu
        {false, false, false, Opening::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(context_menu::opening(c.place_clicked, c.over_place, c.other_open), c.want)
            << c.place_clicked << c.over_place << c.other_open;
}

TEST(ContextMenu, AMenuIsMovedOntoTheScreenAndKeepsItsMargin) {
    struct Case {
        ImVec2 at, size, want;
    };
    const ImVec2 display(1024, 600);
    const Case cases[] = {
        {{100, 100}, {200, 150}, {100, 100}},   // fits where it opened
        {{900, 560}, {200, 150}, {820, 446}},   // past the bottom-right corner
        {{-20, -5}, {200, 150}, {4, 4}},        // past the top-left corner
        {{500, 300}, {1200, 700}, {4, 4}},      // larger than the display: its start shows
    };
    for (const Case& c : cases) {
        const ImVec2 got = context_menu::kept_on_screen(c.at, c.size, display, 4);
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.at.x << "," << c.at.y;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.at.x << "," << c.at.y;
    }
}

TEST(ContextMenu, EveryGlyphFillsTheIconSquareOnItsLongerSide) {
    const ImVec2 inks[] = {{10, 10}, {20, 8}, {6, 24}, {32, 32}};
    for (const ImVec2 ink : inks) {
        const float scale = icons::fit_scale(ink, context_menu::kIconSize);
        EXPECT_FLOAT_EQ(std::max(ink.x, ink.y) * scale, context_menu::kIconSize) << ink.x << "x" << ink.y;
    }
    EXPECT_EQ(icons::fit_scale(ImVec2(0, 0), context_menu::kIconSize), 0.0f) << "a glyph without ink";
}
