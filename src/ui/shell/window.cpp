#include "ui/shell/window.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "platform/desktop_appearance.hpp"
#include "ui/fonts/fonts.hpp"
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

}  // namespace

Status run_window(const WindowOptions& options, const AppCreator& create) {
    auto log = log::get("velmora::ui::window");
    setenv("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str(), 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        return Error(std::string("SDL_Init: ") + SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    WindowState state;
    state.width = options.width;
    state.height = options.height;
    state.maximized = options.maximized;
    if (auto stored = load_window_state(options.state_file)) state = *stored;

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (state.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    const Placement at = fit_window(state.x, state.y, state.width, state.height, options.min_width,
                                    options.min_height, usable_screen_areas());
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), at.x, at.y, at.width, at.height, flags);
    if (!window) {
        std::string e = SDL_GetError();
        SDL_Quit();
        return Error("creating the window: " + e);
    }
    SDL_SetWindowMinimumSize(window, options.min_width, options.min_height);
    write_x11_name(window, options.title);
    if (options.icon && options.icon->width > 0) {
        auto& img = *options.icon;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(img.pixels.data()), img.width, img.height, 32, img.width * 4,
            SDL_PIXELFORMAT_RGBA32);
        if (surface) {
            SDL_SetWindowIcon(window, surface);
            SDL_FreeSurface(surface);
        }
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        std::string e = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Error("creating the OpenGL context: " + e);
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext(fonts::preloaded_atlas());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // our own window_state.ron holds what we keep
    io.ConfigInputTextCursorBlink = false;
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 150");

    auto tk = std::make_shared<app::Toolkit>();
    tk->set_native_window(x11_window_id(window));
    for (const auto& [id, w] : state.panels) tk->set_panel_width(id, w);
    tk->set_system_dark(desktop_prefers_dark());
    const Uint32 repaint_event = SDL_RegisterEvents(1);
    tk->set_waker([repaint_event] {
        SDL_Event e{};
        e.type = repaint_event;
        SDL_PushEvent(&e);
    });
    // The desktop's light or dark preference, followed on its own thread.
    platform::appearance::Watcher appearance([tk] { tk->request_repaint(); });
    tk->begin_frame(now_seconds());
    std::unique_ptr<app::AppInterface> app = create(tk);
    // Shaders and the font texture (the first NewFrame would otherwise
    // create them, uploading the font texture a second time).
    ImGui_ImplOpenGL3_CreateDeviceObjects();

    double next_save = now_seconds() + options.autosave_seconds;
    std::string shown_title = options.title;
    int frames = 2;  // draw the first frame(s) at once
    bool first_frame = true;
    // The frame's size is looked for during the first seconds only.
    const double frame_fit_until = now_seconds() + 5.0;
    bool frame_fitted = false;
    bool running = true;
    text_input::set_fed(true);
    auto handle = [&](const SDL_Event& e) {
        if (route_zoom_wheel(e, SDL_GetModState(), *tk)) {
            frames = std::max(frames, 1);
            return;
        }
        ImGui_ImplSDL2_ProcessEvent(&e);
        if (e.type == SDL_TEXTINPUT) text_input::push_text(e.text.text);
        if (e.type == SDL_TEXTEDITING) text_input::set_composition(e.edit.text, e.edit.start);
        if (e.type == SDL_QUIT ||
            (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
             e.window.windowID == SDL_GetWindowID(window))) {
            tk->send_close();
            frames = std::max(frames, 1);
        } else if (e.type == repaint_event) {
            frames = std::max(frames, 1);
        } else {
            // ImGui settles hover and popup state over two frames.
            frames = std::max(frames, 2);
        }
    };
    while (running) {
        if (frames == 0) {
            double now = now_seconds();
            double wait = next_save - now;
            if (auto d = tk->repaint_delay(now)) wait = std::min(wait, *d);
            int ms = static_cast<int>(std::max(0.0, wait) * 1000.0) + 1;
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, ms)) handle(e);
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e);
        double now = now_seconds();
        if (tk->take_repaint_request()) frames = std::max(frames, 1);
        if (auto d = tk->repaint_delay(now); d && *d <= 0) frames = std::max(frames, 1);
        if (now >= next_save) {
            app->save();
            if (auto st = save_window_state(options.state_file, current_state(window, *tk, state)); !st)
                log->warn("saving window state: {}", st.error().full());
            next_save = now + options.autosave_seconds;
        }
        if (frames == 0) continue;
        --frames;

        if (fonts::rebuild_if_needed()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        if (const auto p = appearance.current(); p != platform::appearance::Preference::Unknown)
            tk->set_system_dark(platform::appearance::is_dark(p));
        theme::apply(tk->dark());
        tk->begin_frame(now);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        app->ui(*tk);
        ImGui::Render();
        if (auto r = text_input::end_frame()) {
            SDL_Rect rect{r->x, r->y, r->w, r->h};
            SDL_SetTextInputRect(&rect);
        }
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
        if (!frame_fitted && now < frame_fit_until) {
            frame_fitted = fit_with_frame(window);
            if (!frame_fitted) tk->request_repaint_after(0.1);
        }
        if (first_frame) {
            first_frame = false;
            log->debug("first frame drawn");
        }

        if (tk->title() != shown_title && !tk->title().empty()) {
            shown_title = tk->title();
            SDL_SetWindowTitle(window, shown_title.c_str());
            write_x11_name(window, shown_title);
        }
        if (fonts::rebuild_needed()) frames = std::max(frames, 1);
        if (tk->end_frame_close()) running = false;
    }

    app->save();
    if (auto st = save_window_state(options.state_file, current_state(window, *tk, state)); !st)
        log->warn("saving window state: {}", st.error().full());
    app->on_exit();
    app.reset();
    tk->set_waker(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    fonts::reset();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return {};
}

}  // namespace velmora::ui
