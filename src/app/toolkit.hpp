// The window context that the application talks to: repaint requests
// (immediate from any thread, delayed from the main thread), window
// commands (title, close, cancel close), the input clock, the light/dark
// preference and the remembered widths of the side panels; and the
// application's side of the window loop. The native window
// (ui/shell/window.hpp) drives both; tests use them without any window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velmora::app {

enum class ThemePreference : unsigned char { System, Light, Dark };

class Toolkit {
public:
    Toolkit();

    // Any thread: ask for a new frame soon.
    void request_repaint();
    // Main thread: ask for a frame after `seconds` (the earliest request wins).
    void request_repaint_after(double seconds);

    // Seconds since the toolkit started, as of the start of this frame.
    double time() const { return time_; }

    // Window commands.
    void set_title(const std::string& title);
    const std::string& title() const { return title_; }
    void send_close() { close_requested_ = true; close_cancelled_ = false; }
    void cancel_close() { close_cancelled_ = true; }
    // The window was asked to close during this frame.
    bool close_requested() const { return close_requested_; }

    void set_theme_preference(ThemePreference p) { theme_ = p; }
    ThemePreference theme_preference() const { return theme_; }
    // Whether the dark style is in use: Dark, or System while the desktop
    // prefers dark.
    bool dark() const;

    // The window's X11 id, so that other programs' dialogs (the file
    // pickers) stay above it; none without a window or off X11.
    void set_native_window(std::optional<std::uint64_t> id) { native_window_ = id; }
    std::optional<std::uint64_t> native_window() const { return native_window_; }

    // Widths the user dragged, by panel id; `fallback` when not stored.
    float panel_width(const std::string& id, float fallback) const;
    void set_panel_width(const std::string& id, float width) { panels_[id] = width; }

    // Wheel steps turned with Ctrl (or Super) held: a zoom, which the
    // window loop keeps away from ImGui so nothing scrolls as well.
    void add_zoom_steps(float steps) { zoom_steps_ += steps; }
    float take_zoom_steps() { return std::exchange(zoom_steps_, 0.0f); }
    const std::map<std::string, float>& panel_widths() const { return panels_; }

    // --- used by the window loop (and tests) ---
    void set_waker(std::function<void()> wake);
    void begin_frame(double now);
    // Seconds from now until the requested delayed repaint, if any.
    std::optional<double> repaint_delay(double now) const;
    bool take_repaint_request() { return repaint_now_.exchange(false); }
    // Clears a close request that the frame cancelled; true when the
    // window should close now.
    bool end_frame_close();
    std::uint64_t repaint_count() const { return repaints_.load(); }
    std::optional<double> repaint_deadline() const { return deadline_; }
    void set_system_dark(bool d) { system_dark_ = d; }

private:
    double time_ = 0;
    std::string title_;
    bool close_requested_ = false;
    bool close_cancelled_ = false;
    ThemePreference theme_ = ThemePreference::System;
    bool system_dark_ = false;
    std::optional<std::uint64_t> native_window_;
    std::map<std::string, float> panels_;
    float zoom_steps_ = 0;
    std::optional<double> deadline_;
    std::atomic<bool> repaint_now_{false};
    std::atomic<std::uint64_t> repaints_{0};
    std::mutex wake_mutex_;
    std::function<void()> wake_;
};

// What the window loop drives: the application.
class AppInterface {
public:
    virtual ~AppInterface() = default;
    virtual void ui(Toolkit& toolkit) = 0;  // one frame
    virtual void save() = 0;                // every 30 s and before closing
    virtual void on_exit() = 0;             // once, after the last save
};

}  // namespace velmora::app
