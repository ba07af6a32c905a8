/*
 * Runs interface code on an ImGui context of its own, with a toolkit but no window. The
 * constructor does what a window's backend would: display size, key map and a built font atlas.
 * Each frame then advances a simulated clock, applies the theme and calls the drawing code, and
 * the destructor drops the fonts before the context.
 */
#include "ui/shell/headless.hpp"

#include <SDL_scancode.h>

#include <utility>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"

namespace velmora::ui {

Headless::Headless(bool real_fonts, ImVec2 size) : toolkit_(std::make_shared<app::Toolkit>()) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its ini file, so runs don't affect each
    // other.
    io.IniFilename = nullptr;
    io.DisplaySize = size;
    // As the SDL backend of the window: mouse cursors are shown, so
    // windows resize from their edges.
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    // The key map of the SDL backend (keys are SDL scancodes).
    const std::pair<ImGuiKey_, int> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},         {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT}, {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},   {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},          {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE}, {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},    {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, SDL_SCANCODE_C},              {ImGuiKey_V, SDL_SCANCODE_V},
        {ImGuiKey_X, SDL_SCANCODE_X},              {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (auto [k, sc] : keys) io.KeyMap[k] = sc;
    if (real_fonts) {
        fonts::setup_fonts(*toolkit_);
    } else {
        fonts::reset();
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the atlas, which NewFrame needs and no renderer does
    // here. The pixels are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

Headless::~Headless() {
    fonts::reset();
    ImGui::DestroyContext(ctx_);
}

void Headless::frame(const std::function<void()>& draw, double dt) {
    // Another instance may have made its own context current since the last frame.
    ImGui::SetCurrentContext(ctx_);
    if (fonts::rebuild_needed() && fonts::font_set().regular) fonts::rebuild_if_needed();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = static_cast<float>(dt);
    // Time moves only by dt, starting at 0: 60 frames at the default make about one second.
    now_ += dt;
    theme::apply(toolkit_->dark());
    toolkit_->begin_frame(now_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

}  // namespace velmora::ui
