// The window's name as X11 clients read it. SDL writes WM_NAME with the
// type "UTF-8", an atom no Xlib client knows, so tools that find windows
// by name (xdotool, window switchers, screen readers) see nothing;
// _NET_WM_NAME already has the right type. Does nothing off X11.
#pragma once

#include <string>

struct SDL_Window;

namespace velmora::ui {

// Writes `title` into the window's WM_NAME as UTF8_STRING, as
// _NET_WM_NAME is. Call after every SDL_SetWindowTitle.
void write_x11_name(SDL_Window* window, const std::string& title);

}  // namespace velmora::ui
