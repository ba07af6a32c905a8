// Ctrl/Super + wheel is a zoom and is kept from ImGui; anything else is not.
#include <gtest/gtest.h>

#include "ui/widgets/wheel_zoom.hpp"

namespace velmora::ui {
namespace {

// The integer field drops the fraction, so wheel(1.5f) carries 1.5 in preciseY but 1 in y. The
// case that expects 1.5 steps therefore fails if the zoom is read from y.
SDL_Event wheel(float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = y;
    e.wheel.y = static_cast<Sint32>(y);
    return e;
}

TEST(WheelZoom, OnlyTheWheelWithCtrlOrSuperIsTakenAsZoom) {
    // A key press with Ctrl held shows that the modifier alone is not enough: the event's type has
    // to match too.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    struct Case {
        SDL_Event event;
        SDL_Keymod mods;
        bool taken;
        float steps;
    };
    const Case cases[] = {
        {wheel(1.5f), KMOD_LCTRL, true, 1.5f},
        {wheel(-2.0f), KMOD_RCTRL, true, -2.0f},
        {wheel(1.0f), KMOD_LGUI, true, 1.0f},
        {wheel(1.0f), static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_SHIFT), true, 1.0f},
        {wheel(1.0f), KMOD_NONE, false, 0.0f},
        {wheel(1.0f), KMOD_SHIFT, false, 0.0f},
        {key, KMOD_LCTRL, false, 0.0f},
    };
    // A new Toolkit for each case keeps the steps of one from adding to the next.
    for (const auto& c : cases) {
        app::Toolkit tk;
        EXPECT_EQ(route_zoom_wheel(c.event, c.mods, tk), c.taken);
        EXPECT_EQ(tk.take_zoom_steps(), c.steps);
        EXPECT_EQ(tk.take_zoom_steps(), 0.0f);  // taken once
    }
}

}  // namespace
}  // namespace velmora::ui
