/*
 * Runs ImGui frames that end in draw data without showing it: the constructor builds a context and
 * its fonts, and frame() applies the theme and lays out the callback between NewFrame and Render.
 */
#include "ui/headless.hpp"

#include "ui/fonts.hpp"
#include "ui/theme.hpp"

namespace velmora::ui {

Headless::Headless(bool real_fonts, ImVec2 size) : toolkit_(std::make_shared<Toolkit>()) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = size;
    if (real_fonts) {
        fonts::setup_fonts(*toolkit_);
    } else {
        fonts::reset();
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // NewFrame needs a built atlas; asking for its pixels builds it, and they are not used
    // further.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
}

Headless::~Headless() {
    fonts::reset();
    ImGui::DestroyContext(ctx_);
}

void Headless::frame(const std::function<void()>& draw, double dt) {
    ImGui::SetCurrentContext(ctx_);
    if (fonts::rebuild_needed() && fonts::font_set().regular) fonts::rebuild_if_needed();
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = static_cast<float>(dt);
    now_ += dt;
    theme::apply(toolkit_->dark());
    toolkit_->begin_frame(now_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

}  // namespace velmora::ui
