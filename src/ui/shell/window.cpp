#include "ui/shell/window.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "platform/desktop_appearance.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/replacement_glyphs.hpp"
#include "ui/shell/font_texture.hpp"
#include "ui/shell/gl_window.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/text_input.hpp"
#include "ui/widgets/wheel_zoom.hpp"
#include "ui/shell/window_fit.hpp"
#include "ui/shell/x11_window.hpp"
#include "utils/log.hpp"

namespace velmora::ui {

std::string format_window_state(const WindowState& s) {
    std::ostringstream out;
    out << "(\n    window: (";
    if (s.x && s.y) out << "x: " << *s.x << ", y: " << *s.y << ", ";
    out << "width: " << s.width << ", height: " << s.height
        << ", maximized: " << (s.maximized ? "true" : "false") << "),\n    panels: {";
    bool first = true;
    for (const auto& [id, w] : s.panels) {
        out << (first ? "" : ", ") << '"' << id << "\": " << w;
        first = false;
    }
    out << "},\n)\n";
    return out.str();
}

std::optional<WindowState> parse_window_state(const std::string& text) {
    WindowState s;
    std::smatch m;
    auto number = [&](const char* key) -> std::optional<double> {
        std::regex re(std::string("\\b") + key + R"(\s*:\s*(-?[0-9]+(\.[0-9]+)?))");
        if (std::regex_search(text, m, re)) return std::strtod(m[1].str().c_str(), nullptr);
        return std::nullopt;
    };
    auto w = number("width"), h = number("height");
    if (!w || !h || *w < 1 || *h < 1) return std::nullopt;
    s.width = static_cast<int>(*w);
    s.height = static_cast<int>(*h);
    if (auto x = number("x"), y = number("y"); x && y) {
        s.x = static_cast<int>(*x);
        s.y = static_cast<int>(*y);
    }
    s.maximized = std::regex_search(text, std::regex(R"(\bmaximized\s*:\s*true)"));
    auto open = text.find("panels");
    if (open != std::string::npos) {
        auto close = text.find('}', open);
        std::string block = text.substr(open, close == std::string::npos ? std::string::npos : close - open);
        std::regex entry(R"xx("([^"]*)"\s*:\s*(-?[0-9]+(\.[0-9]+)?))xx");
        for (auto it = std::sregex_iterator(block.begin(), block.end(), entry); it != std::sregex_iterator(); ++it)
            s.panels[(*it)[1].str()] = std::strtof((*it)[2].str().c_str(), nullptr);
    }
    return s;
}

std::optional<WindowState> load_window_state(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_window_state(ss.str());
}

Status save_window_state(const std::filesystem::path& file, const WindowState& state) {
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return Error::from_errno("creating " + tmp.string(), errno);
        out << format_window_state(state);
        out.flush();
        if (!out) return Error::from_errno("writing " + tmp.string(), errno);
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) return Error("replacing " + file.string()).context(ec.message());
    return {};
}

namespace {

double now_seconds() {
    static const Uint64 start = SDL_GetPerformanceCounter();
    return static_cast<double>(SDL_GetPerformanceCounter() - start) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// CPU time used so far by the thread or the process (`clock`), in
// milliseconds: how long the first frame took, whatever the load.
double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Until the desktop's answer arrives: the GTK theme named in the environment.
bool desktop_prefers_dark() {
    const char* gtk = std::getenv("GTK_THEME");
    return platform::appearance::is_dark(platform::appearance::from_gtk_theme(gtk ? gtk : ""));
}

// The usable area of every screen, the primary one first.
std::vector<ScreenRect> usable_screen_areas() {
    std::vector<ScreenRect> out;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) out.push_back({r.x, r.y, r.w, r.h});
    }
    return out;
}

// Once the window manager has put its frame around the window (it tells
// the frame's size only after the window is shown), a window that is not
// maximized is fitted again with room for that frame, so a title bar does
// not push the status bar off the screen. True once that is done.
bool fit_with_frame(SDL_Window* window) {
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) return true;
    FrameExtents frame;
    if (SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right) != 0) return true;
    if (frame == FrameExtents{}) return false;
    int x = 0, y = 0, w = 0, h = 0, min_w = 0, min_h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    SDL_GetWindowMinimumSize(window, &min_w, &min_h);
    const Placement at = fit_window(x, y, w, h, min_w, min_h, inside_frames(usable_screen_areas(), frame));
    if (at.width != w || at.height != h) SDL_SetWindowSize(window, at.width, at.height);
    if (at.x != x || at.y != y) SDL_SetWindowPosition(window, at.x, at.y);
    return true;
}

WindowState current_state(SDL_Window* window, const app::Toolkit& tk, const WindowState& previous) {
    WindowState s = previous;
    Uint32 flags = SDL_GetWindowFlags(window);
    s.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    if (!s.maximized) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window, &x, &y);
        SDL_GetWindowSize(window, &w, &h);
        s.x = x;
        s.y = y;
        s.width = w;
        s.height = h;
    }
    s.panels = tk.panel_widths();
    return s;
}

// The geometry to open with: the stored one, else the options'.
WindowState starting_state(const WindowOptions& options) {
    if (auto stored = load_window_state(options.state_file)) return *stored;
    WindowState state;
    state.width = options.width;
    state.height = options.height;
    state.maximized = options.maximized;
    return state;
}

void set_icon(SDL_Window* window, const std::optional<RgbaImage>& icon) {
    if (!icon || icon->width <= 0) return;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon->pixels.data()), icon->width,
                                           icon->height, 32, icon->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// The window where `state` puts it, fitted to the screens there are; null
// when SDL cannot make it.
SDL_Window* open_window(const WindowOptions& options, const WindowState& state) {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (state.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    const Placement at = fit_window(state.x, state.y, state.width, state.height, options.min_width,
                                    options.min_height, usable_screen_areas());
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), at.x, at.y, at.width, at.height, flags);
    if (!window) return nullptr;
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    write_x11_name(window, options.title);
    return window;
}

void start_imgui(SDL_Window* window, SDL_GLContext gl) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(fonts::preloaded_atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // our own window_state.ron holds what we keep
    io.ConfigInputTextCursorBlink = false;
    gl_window::attach_imgui(window, gl);
    SDL_GL_SetSwapInterval(1);
}

// The toolkit with the stored panel widths; a repaint request from any
// thread wakes the loop through an SDL event of its own.
std::shared_ptr<app::Toolkit> make_toolkit(SDL_Window* window, const WindowState& state, Uint32 repaint_event) {
    auto tk = std::make_shared<app::Toolkit>();
    tk->set_native_window(x11_window_id(window));
    for (const auto& [id, w] : state.panels) tk->set_panel_width(id, w);
    tk->set_system_dark(desktop_prefers_dark());
    tk->set_waker([repaint_event] {
        SDL_Event e{};
        e.type = repaint_event;
        SDL_PushEvent(&e);
    });
    return tk;
}

// What the loop keeps from one turn to the next.
struct Loop {
    const WindowOptions& options;
    const WindowState& opened_with;
    SDL_Window* window;
    std::shared_ptr<app::Toolkit> tk;
    Uint32 repaint_event;
    std::unique_ptr<app::AppInterface> app;
    double next_save = 0;
    std::string shown_title;
    // The window manager's frame is looked for during the first seconds only.
    double frame_fit_until = 0;
    bool frame_fitted = false;
    int frames = 2;  // draw the first frame(s) at once
    bool first_frame = true;
    bool running = true;
};

void handle_event(Loop& loop, const SDL_Event& e) {
    if (route_zoom_wheel(e, SDL_GetModState(), *loop.tk)) {
        loop.frames = std::max(loop.frames, 1);
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_TEXTINPUT) text_input::push_text(e.text.text);
    if (e.type == SDL_TEXTEDITING) text_input::set_composition(e.edit.text, e.edit.start);
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
                               e.window.windowID == SDL_GetWindowID(loop.window))) {
        loop.tk->send_close();
        loop.frames = std::max(loop.frames, 1);
    } else if (e.type == loop.repaint_event) {
        loop.frames = std::max(loop.frames, 1);
    } else {
        // ImGui settles hover and popup state over two frames.
        loop.frames = std::max(loop.frames, 2);
    }
}

// Sleeps until input, a repaint request, a due delayed repaint or the next
// save, when no frame is owed; then takes every waiting event.
void take_events(Loop& loop) {
    SDL_Event e;
    if (loop.frames == 0) {
        const double now = now_seconds();
        double wait = loop.next_save - now;
        if (auto d = loop.tk->repaint_delay(now)) wait = std::min(wait, *d);
        const int ms = static_cast<int>(std::max(0.0, wait) * 1000.0) + 1;
        if (SDL_WaitEventTimeout(&e, ms)) handle_event(loop, e);
    }
    while (SDL_PollEvent(&e)) handle_event(loop, e);
}

// The application's save and the window's state, every autosave interval
// and at the end.
void save_all(Loop& loop) {
    loop.app->save();
    if (auto st = save_window_state(loop.options.state_file, current_state(loop.window, *loop.tk, loop.opened_with));
        !st)
        log::get("velmora::ui::window")->warn("saving window state: {}", st.error().full());
}

void draw_frame(Loop& loop, const platform::appearance::Watcher& appearance, double now) {
    if (fonts::rebuild_if_needed()) font_texture::reload();
    if (const auto p = appearance.current(); p != platform::appearance::Preference::Unknown)
        loop.tk->set_system_dark(platform::appearance::is_dark(p));
    theme::apply(loop.tk->dark());
    loop.tk->begin_frame(now);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    loop.app->ui(*loop.tk);
    ImGui::Render();
    fonts::log_replacement_glyphs(*ImGui::GetDrawData());
    if (auto r = text_input::end_frame()) {
        SDL_Rect rect{r->x, r->y, r->w, r->h};
        SDL_SetTextInputRect(&rect);
    }
    gl_window::present(loop.window);
    if (!loop.frame_fitted && now < loop.frame_fit_until) {
        loop.frame_fitted = fit_with_frame(loop.window);
        if (!loop.frame_fitted) loop.tk->request_repaint_after(0.1);
    }
    if (loop.first_frame) {
        loop.first_frame = false;
        log::get("velmora::ui::window")
            ->debug("first frame drawn (CPU: {:.0f} ms on this thread, {:.0f} ms in all)",
                    cpu_ms(CLOCK_THREAD_CPUTIME_ID), cpu_ms(CLOCK_PROCESS_CPUTIME_ID));
        if (loop.options.icon) set_icon(loop.window, loop.options.icon());
    }
}

// What follows a drawn frame: the title, a frame owed to a font rebuild,
// and the close.
void after_frame(Loop& loop) {
    if (loop.tk->title() != loop.shown_title && !loop.tk->title().empty()) {
        loop.shown_title = loop.tk->title();
        SDL_SetWindowTitle(loop.window, loop.shown_title.c_str());
        write_x11_name(loop.window, loop.shown_title);
    }
    if (fonts::rebuild_needed()) loop.frames = std::max(loop.frames, 1);
    if (loop.tk->end_frame_close()) loop.running = false;
}

// One turn of the loop: events, the save when due, and a frame when one
// is owed.
void turn(Loop& loop, const platform::appearance::Watcher& appearance) {
    take_events(loop);
    const double now = now_seconds();
    if (loop.tk->take_repaint_request()) loop.frames = std::max(loop.frames, 1);
    if (auto d = loop.tk->repaint_delay(now); d && *d <= 0) loop.frames = std::max(loop.frames, 1);
    if (now >= loop.next_save) {
        save_all(loop);
        loop.next_save = now + loop.options.autosave_seconds;
    }
    if (loop.frames == 0) return;
    --loop.frames;
    draw_frame(loop, appearance, now);
    after_frame(loop);
}

}  // namespace

Status run_window(const WindowOptions& options, const AppCreator& create) {
    setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        return Error(std::string("SDL_Init: ") + SDL_GetError());
    gl_window::set_attributes();
    const WindowState state = starting_state(options);
    SDL_Window* window = open_window(options, state);
    if (!window) {
        std::string e = SDL_GetError();
        SDL_Quit();
        return Error("creating the window: " + e);
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        std::string e = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Error("creating the OpenGL context: " + e);
    }
    start_imgui(window, gl);
    const Uint32 repaint_event = SDL_RegisterEvents(1);
    Loop loop{options, state, window, make_toolkit(window, state, repaint_event), repaint_event, nullptr,
              now_seconds() + options.autosave_seconds, options.title, 0};
    // The desktop's light or dark preference, followed on its own thread.
    platform::appearance::Watcher appearance([tk = loop.tk] { tk->request_repaint(); });
    loop.tk->begin_frame(now_seconds());
    loop.app = create(loop.tk);
    // Shaders and the font texture (the first NewFrame would otherwise
    // create them, with the backend's own four-channel font texture).
    font_texture::create_device_objects();
    loop.frame_fit_until = now_seconds() + 5.0;
    text_input::set_fed(true);
    while (loop.running) turn(loop, appearance);

    save_all(loop);
    loop.app->on_exit();
    loop.app.reset();
    loop.tk->set_waker(nullptr);
    gl_window::shut_down(window, gl);
    return {};
}

}  // namespace velmora::ui
