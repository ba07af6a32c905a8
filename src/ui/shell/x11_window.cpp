/*
 * Reaches through SDL to the native X11 window, to rewrite its WM_NAME or to hand out its id. Both
 * public functions go through one helper that fills the window information and confirms that X11
 * is the running driver. Without X11 the first returns quietly and the second yields no value.
 */
#include "ui/shell/x11_window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace velmora::ui {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
bool x11_info(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    // The driver is checked at run time too, since one SDL build can hold several; `info.info.x11`
    // is meaningful only under X11.
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}
#endif

}  // namespace

void write_x11_name(SDL_Window* window, const std::string& title) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) return;
    Display* display = info.info.x11.display;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, info.info.x11.window, XA_WM_NAME, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Xlib buffers requests, so the flush sends the new name now.
    XFlush(display);
#else
    (void)window;
    (void)title;
#endif
}

std::optional<std::uint64_t> x11_window_id(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (x11_info(window, info)) return static_cast<std::uint64_t>(info.info.x11.window);
#else
    (void)window;
#endif
    return std::nullopt;
}

}  // namespace velmora::ui
