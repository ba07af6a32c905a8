// The window as other X11 clients see it: its name and its id. SDL
// writes WM_NAME with the type "UTF-8", an atom no Xlib client knows, so
// tools that find windows by name (xdotool, window switchers, screen
// readers) see nothing; _NET_WM_NAME already has the right type. Off X11
// both do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;

namespace velmora::ui {

// Writes `title` into the window's WM_NAME as UTF8_STRING, as
// _NET_WM_NAME is. Call after every SDL_SetWindowTitle.
void write_x11_name(SDL_Window* window, const std::string& title);

// The window's X11 id (for other programs' dialogs to stay above it);
// none off X11.
std::optional<std::uint64_t> x11_window_id(SDL_Window* window);

}  // namespace velmora::ui
