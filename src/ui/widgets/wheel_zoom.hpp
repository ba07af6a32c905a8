// The mouse wheel with Ctrl (or Super, the Command key's stand-in) held
// zooms the text. Such a wheel event goes to the toolkit's zoom steps and
// never reaches ImGui, so the panel under the mouse does not scroll too.
#pragma once

#include <SDL_events.h>
#include <SDL_keyboard.h>

#include "app/toolkit.hpp"

namespace velmora::ui {

// True when the event was a zoom and has been taken; any other event is
// left for ImGui.
bool route_zoom_wheel(const SDL_Event& event, SDL_Keymod mods, app::Toolkit& toolkit);

}  // namespace velmora::ui
