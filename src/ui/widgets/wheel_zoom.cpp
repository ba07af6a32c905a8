/*
 * Checks the event type before reading its wheel data, then forwards the signed, fractional
 * preciseY as zoom steps.
 */
#include "ui/widgets/wheel_zoom.hpp"

namespace velmora::ui {

bool route_zoom_wheel(const SDL_Event& event, SDL_Keymod mods, app::Toolkit& toolkit) {
    if (event.type != SDL_MOUSEWHEEL || (mods & (KMOD_CTRL | KMOD_GUI)) == 0) return false;
    toolkit.add_zoom_steps(event.wheel.preciseY);
    return true;
}

}  // namespace velmora::ui
