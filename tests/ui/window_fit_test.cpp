// Where the first window opens on the screens there are.
#include <gtest/gtest.h>

#include "ui/shell/window_fit.hpp"

using namespace velmora::ui;

namespace {

// x and y are empty for a window without a stored position. The list of screens may be empty as
// well, and then the stored numbers have to come back untouched.
struct Case {
    const char* name;
    std::optional<int> x, y;
    int width, height;
    std::vector<ScreenRect> screens;
    Placement expected;
};

}  // namespace

TEST(WindowFit, FitsTheScreensThereAre) {
    const ScreenRect small{0, 0, 1200, 800};
    const ScreenRect panel_top{0, 32, 1920, 1048};  // a desktop panel along the top
    // The second screen begins where the first ends and covers x from 1920 to 3200. A window 900
    // wide at 2800 would end at 3700, so it goes back to 3200 - 900 = 2300.
    const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
    // Centring halves the room the window leaves free and adds the screen's origin: below the
    // panel y is 32 + (1048 - 760) / 2 = 176. The size is cut before that, so a width of 1280 on a
    // screen 1200 wide leaves nothing free and x is 0.
    const Case cases[] = {
        {"default size on a smaller screen: cut to it, at its corner", {}, {}, 1280, 760, {small}, {0, 20, 1200, 760}},
        {"no stored position on a large screen: centred", {}, {}, 1280, 760, {left}, {320, 160, 1280, 760}},
        {"centred within the usable area, below the panel", {}, {}, 1280, 760, {panel_top}, {320, 176, 1280, 760}},
        {"stored position on the screen: kept", 100, 120, 900, 600, {left}, {100, 120, 900, 600}},
        {"stored left of the screen: moved inside", -40, 10, 1100, 700, {small}, {0, 10, 1100, 700}},
        {"stored under the panel: moved below it", 50, 0, 800, 600, {panel_top}, {50, 32, 800, 600}},
        {"stored larger than its screen: cut and moved inside", 300, 200, 1600, 1000, {small}, {0, 0, 1200, 800}},
        {"stored on the second screen: stays there", 2000, 100, 900, 700, {left, right}, {2000, 100, 900, 700}},
        {"stored across the right edge of the second: moved in", 2800, 100, 900, 700, {left, right}, {2300, 100, 900, 700}},
        {"stored on a screen that is gone: centred on the primary", 2000, 100, 900, 700, {left}, {510, 190, 900, 700}},
        {"a screen smaller than the minimum: the minimum wins", {}, {}, 1280, 760, {ScreenRect{0, 0, 640, 400}}, {0, 0, 720, 420}},
        {"no screen known: as stored", 5, 6, 1000, 700, {}, {5, 6, 1000, 700}},
    };
    for (const Case& c : cases) {
        const Placement p = fit_window(c.x, c.y, c.width, c.height, 720, 420, c.screens);
        EXPECT_EQ(p, c.expected) << c.name << ": got " << p.x << "," << p.y << " " << p.width << "x" << p.height;
    }
}

TEST(WindowFit, RoomIsLeftForTheWindowManagersFrame) {
    // A title bar of 24 and borders of 2: a restored window keeps its
    // status bar on the screen once the frame is counted.
    const FrameExtents frame{2, 2, 24, 2};
    // The frame takes 2 + 2 from the width and 24 + 2 from the height, which leaves 1020 × 574 on
    // this screen, beginning at (2, 24).
    const ScreenRect small{0, 0, 1024, 600};
    const ScreenRect panel_top{0, 32, 1920, 1048};
    struct FramedCase {
        const char* name;
        std::optional<int> x, y;
        int width, height;
        ScreenRect screen;
        Placement expected;
    };
    // The second case feeds the first one's result back in. It must come out the same, or a window
    // would shrink or drift each time it is stored and restored. The low window may reach down to
    // 24 + 574 = 598, so its y becomes 598 - 420 = 178.
    const FramedCase cases[] = {
        {"stored larger than the screen: cut to it with its frame", 0, 0, 1280, 760, small, {2, 24, 1020, 574}},
        {"placed by the frame at the screen's corner, unchanged", 2, 24, 1020, 574, small, {2, 24, 1020, 574}},
        {"stored low: moved up until the bottom border shows", 50, 300, 800, 420, small, {50, 178, 800, 420}},
        {"below a desktop panel", 10, 32, 800, 600, panel_top, {10, 56, 800, 600}},
        {"no stored position: centred in the room left", {}, {}, 800, 500, small, {112, 61, 800, 500}},
    };
    for (const FramedCase& c : cases) {
        // fit_window is told nothing of the frame; inside_frames makes the screen smaller first,
        // so the placement is that of the window's content, with the frame around it.
        const Placement p = fit_window(c.x, c.y, c.width, c.height, 720, 420, inside_frames({c.screen}, frame));
        EXPECT_EQ(p, c.expected) << c.name << ": got " << p.x << "," << p.y << " " << p.width << "x" << p.height;
    }
    EXPECT_EQ(inside_frames({small}, {}), std::vector<ScreenRect>{small});
}
