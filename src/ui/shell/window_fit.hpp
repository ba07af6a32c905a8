// Where the window opens: the stored (or default) geometry fitted to the
// screens' usable areas (without panels and docks), so that the whole
// window shows on a screen smaller than the stored or default size, and a
// stored position on a screen that is gone is not used.
#pragma once

#include <optional>
#include <vector>

namespace velmora::ui {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Placement&) const = default;
};

// What the window manager draws around the window's inner area (title bar
// and borders), in pixels; all zero until the manager has told.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The usable areas with room left for the frame: an inner area fitted
// into these shows its frame on the screen too.
std::vector<ScreenRect> inside_frames(const std::vector<ScreenRect>& usable, FrameExtents frame);

// `usable`: the usable area of every screen, the primary one first (none
// known: the wanted geometry as it is, centred at the origin's screen).
// A stored position is kept only when the window would overlap a screen's
// usable area; that screen (the one it overlaps most) then holds the
// window, otherwise the primary screen does, with the window centred.
// The size is cut to the screen's usable area, but never below the
// minimum size, and the position moves the window inside that area.
Placement fit_window(std::optional<int> x, std::optional<int> y, int width, int height, int min_width,
                     int min_height, const std::vector<ScreenRect>& usable);

}  // namespace velmora::ui
