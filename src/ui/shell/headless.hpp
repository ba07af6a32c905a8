// An ImGui context without a window or renderer: frames are built and
// thrown away. Tests and benchmarks use it to run interface code.
#pragma once

#include <functional>
#include <memory>

#include <imgui.h>

#include "app/toolkit.hpp"

namespace velmora::ui {

class Headless {
public:
    // `real_fonts`: install the interface fonts (slower); otherwise the
    // toolkit's built-in font serves every family.
    explicit Headless(bool real_fonts = false, ImVec2 size = ImVec2(1280, 760));
    ~Headless();
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    std::shared_ptr<app::Toolkit> toolkit() const { return toolkit_; }
    // Runs one frame: `draw` is called between NewFrame and Render.
    void frame(const std::function<void()>& draw, double dt = 1.0 / 60.0);
    double now() const { return now_; }

private:
    ImGuiContext* ctx_ = nullptr;
    std::shared_ptr<app::Toolkit> toolkit_;
    double now_ = 0;
};

}  // namespace velmora::ui
