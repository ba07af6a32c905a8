// The native window: SDL2 with an OpenGL 3 context and Dear ImGui's SDL2
// and OpenGL 3 backends. Frames are drawn on demand: the loop sleeps in
// SDL_WaitEventTimeout until input arrives, another thread asks for a
// repaint (an SDL user event) or a requested delayed repaint is due; an
// idle window draws nothing.
//
// The window's geometry, maximized flag and panel widths live in our own
// file "window_state.ron" (ImGui's ini file is off), saved every 30 s and
// at exit together with the application's own save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/toolkit.hpp"
#include "utils/result.hpp"

namespace velmora::ui {

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width × height × 4
};

struct WindowOptions {
    std::string title = "Velmora";
    std::string app_id = "Velmora";
    int width = 1280, height = 760;
    int min_width = 720, min_height = 420;
    // The window's icon, asked for once the first frame is on the screen,
    // so that decoding it (on another thread, say) never delays that frame.
    std::function<std::optional<RgbaImage>()> icon;
    std::filesystem::path state_file;  // window_state.ron
    bool maximized = false;
    double autosave_seconds = 30;
};

// The stored window state.
struct WindowState {
    std::optional<int> x, y;
    int width = 1280, height = 760;
    bool maximized = false;
    std::map<std::string, float> panels;
};

std::string format_window_state(const WindowState& state);
std::optional<WindowState> parse_window_state(const std::string& text);
std::optional<WindowState> load_window_state(const std::filesystem::path& file);
Status save_window_state(const std::filesystem::path& file, const WindowState& state);

// The creator receives the shared toolkit handle; background threads may
// keep a share of it for their repaint requests.
using AppCreator = std::function<std::unique_ptr<app::AppInterface>(std::shared_ptr<app::Toolkit>)>;

// Opens the window, builds the application and runs frames until the
// window closes. Errors: the window system or GL context failed to start.
Status run_window(const WindowOptions& options, const AppCreator& create);

}  // namespace velmora::ui
