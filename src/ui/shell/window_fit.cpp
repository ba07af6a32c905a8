/*
 * Turns a wanted window geometry into one that fits the given screen rectangles, by plain integer
 * arithmetic without a call to the window system. Areas can first be shrunk by the frame's extents
 * and then passed to the fitting step. That step picks a screen by overlap, settles the size, and
 * then clamps or centres the position using the size it has just settled.
 */
#include "ui/shell/window_fit.hpp"

#include <algorithm>

namespace velmora::ui {
namespace {

// Both extents must be positive before they are multiplied: a window off to the lower right has
// two negative ones, whose product would look like a real area.
long overlap(const ScreenRect& s, int x, int y, int w, int h) {
    const long ox = std::min(s.x + s.width, x + w) - std::max(s.x, x);
    const long oy = std::min(s.y + s.height, y + h) - std::max(s.y, y);
    return ox > 0 && oy > 0 ? ox * oy : 0;
}

// The screen that a window at (x, y) overlaps most, if any.
std::optional<ScreenRect> screen_under(int x, int y, int w, int h, const std::vector<ScreenRect>& usable) {
    std::optional<ScreenRect> best;
    long best_area = 0;
    for (const ScreenRect& s : usable) {
        // The strict comparison rejects an overlap of zero and lets the earlier screen win a tie.
        if (const long a = overlap(s, x, y, w, h); a > best_area) {
            best_area = a;
            best = s;
        }
    }
    return best;
}

// `start` moved so that [start, start + length) lies in [lo, lo + room)
// as far as it fits; a window longer than the room starts at `lo`.
int inside(int start, int length, int lo, int room) {
    // The lower bound is applied last so that it wins. With lo 0 and room 1920, start 1800 and
    // length 400 give 1520; length 2000 gives -80, raised to 0.
    return std::max(lo, std::min(start, lo + room - length));
}

}  // namespace

std::vector<ScreenRect> inside_frames(const std::vector<ScreenRect>& usable, FrameExtents frame) {
    std::vector<ScreenRect> out;
    for (ScreenRect s : usable) {
        s.x += frame.left;
        s.y += frame.top;
        s.width = std::max(0, s.width - frame.left - frame.right);
        s.height = std::max(0, s.height - frame.top - frame.bottom);
        out.push_back(s);
    }
    return out;
}

Placement fit_window(std::optional<int> x, std::optional<int> y, int width, int height, int min_width,
                     int min_height, const std::vector<ScreenRect>& usable) {
    width = std::max(width, min_width);
    height = std::max(height, min_height);
    if (usable.empty()) return {x.value_or(0), y.value_or(0), width, height};
    std::optional<ScreenRect> screen;
    if (x && y) screen = screen_under(*x, *y, width, height, usable);
    const bool stored = screen.has_value();
    if (!screen) screen = usable.front();
    Placement p;
    // The minimum is applied last, so a 600 wide screen with a minimum of 720 still gives 720.
    p.width = std::max(min_width, std::min(width, screen->width));
    p.height = std::max(min_height, std::min(height, screen->height));
    if (stored) {
        p.x = inside(*x, p.width, screen->x, screen->width);
        p.y = inside(*y, p.height, screen->y, screen->height);
    } else {
        p.x = screen->x + std::max(0, (screen->width - p.width) / 2);
        p.y = screen->y + std::max(0, (screen->height - p.height) / 2);
    }
    return p;
}

}  // namespace velmora::ui
