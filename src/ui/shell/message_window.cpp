/*
 * Shows one message in its own SDL and OpenGL window and blocks until the user dismisses it. The
 * entry point loads fonts and style first, because the window's height is measured from both, then
 * opens the window and runs a loop that draws on demand. Once SDL has started, both exits go
 * through gl_window::shut_down.
 */
#include "ui/shell/message_window.hpp"

#include <algorithm>

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/gl_window.hpp"
#include "ui/shell/theme.hpp"
#include "app/toolkit.hpp"

namespace velmora::ui {

namespace {

constexpr int kWidth = 440;
constexpr float kPadding = 16;
constexpr float kButtonWidth = 80;

// SDL_Event is a union, so the type is tested before e.key is read. A close request counts only
// when it carries this window's id.
bool closes(const SDL_Event& e, SDL_Window* window) {
    if (e.type == SDL_QUIT) return true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
        e.window.windowID == SDL_GetWindowID(window))
        return true;
    if (e.type != SDL_KEYDOWN) return false;
    const SDL_Keycode k = e.key.keysym.sym;
    return k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_ESCAPE;
}

// The window's content; true when OK was clicked.
bool draw(const std::string& text, const std::string& ok) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPadding, kPadding));
    ImGui::Begin("##message", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextWrapped("%s", text.c_str());
    const float button_h = ImGui::GetFrameHeight();
    // Measured from the bottom right corner, whatever the text's length: at a width of 440 the
    // button starts at 440 - 16 - 80 = 344.
    ImGui::SetCursorPos(ImVec2(io.DisplaySize.x - kPadding - kButtonWidth, io.DisplaySize.y - kPadding - button_h));
    const bool clicked = ImGui::Button(ok.c_str(), ImVec2(kButtonWidth, 0));
    ImGui::End();
    ImGui::PopStyleVar();
    return clicked;
}

// Height for the wrapped text, the gap and the button row (measured
// before the first frame, with the font itself).
int window_height(const std::string& text) {
    ImFont* font = fonts::font_set().regular;
    if (!font) return 160;
    // Text wraps at 440 - 32 = 408. One line of height 14, with a vertical frame padding of 6,
    // needs 16 + 14 + 16 + 26 + 16 = 88, which the clamp below raises to 120.
    const float wrap = static_cast<float>(kWidth) - 2 * kPadding;
    const ImVec2 size = font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.c_str());
    const float button_h = font->FontSize + 2 * ImGui::GetStyle().FramePadding.y;
    const float h = kPadding + size.y + 16 + button_h + kPadding;
    return static_cast<int>(std::clamp(h, 120.0f, 600.0f));
}

// An event sets the frames owed back to two, so ImGui can settle. With none owed the loop sleeps
// in SDL_WaitEvent, and it empties the queue before drawing, so a burst of events shares its
// frames.
void run(SDL_Window* window, const std::string& text, const std::string& ok) {
    bool open = true;
    int frames = 2;
    while (open) {
        SDL_Event e;
        if (frames == 0 && SDL_WaitEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            open = !closes(e, window);
            frames = 2;
        }
        while (open && SDL_PollEvent(&e)) {
            ImGui_ImplSDL2_ProcessEvent(&e);
            open = !closes(e, window);
            frames = 2;
        }
        if (!open || frames == 0) continue;
        --frames;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        // A click still goes on to Render, which has to close the frame NewFrame began.
        if (draw(text, ok)) open = false;
        ImGui::Render();
        gl_window::present(window);
    }
}

}  // namespace

Status show_message_window(const std::string& title, const std::string& text, const std::string& ok) {
    fonts::preload({text, ok, title}, 14);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Error(std::string("starting SDL: ") + SDL_GetError());
    gl_window::set_attributes();
    ImGui::CreateContext(fonts::preloaded_atlas());
    ImGui::GetIO().IniFilename = nullptr;
    app::Toolkit toolkit;
    fonts::setup_fonts(toolkit);
    theme::setup_style(0);
    theme::apply(false);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          window_height(text), SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!gl) {
        // Copied before the shutdown, whose SDL calls may replace the message. The window itself
        // may be null here.
        std::string e = SDL_GetError();
        gl_window::shut_down(window, nullptr);
        return Error("opening the message window: " + e);
    }
    gl_window::attach_imgui(window, gl);
    SDL_RaiseWindow(window);
    run(window, text, ok);
    gl_window::shut_down(window, gl);
    return {};
}

}  // namespace velmora::ui
