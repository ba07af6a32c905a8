/*
 * Measures and breaks the drawable form of the text first, then submits the finished lines to
 * ImGui as one text item, so the layout follows fonts::break_lines and not ImGui's own wrapping.
 */
#include "ui/widgets/wrapped_text.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "ui/fonts/fonts.hpp"
#include "ui/fonts/line_breaks.hpp"

namespace velmora::ui::widgets {

void wrapped_text(std::string_view text) {
    const std::string shown = fonts::drawable(text);
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A negative wrap position means no wrapping to ImGui; raised to 0 it means the content edge,
    // so this text wraps even without a pushed position.
    const float wrap_at = std::max(0.0f, window->DC.TextWrapPos);
    const float width = std::max(1.0f, ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_at));
    const ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const auto lines = fonts::break_lines(shown, width, [&](std::string_view s) {
        return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.data(), s.data() + s.size()).x;
    });
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined.append(lines[i]);
    }
    // One item, its lines as broken here: the toolkit must not wrap them again.
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(joined.data(), joined.data() + joined.size());
    ImGui::PopTextWrapPos();
}

}  // namespace velmora::ui::widgets
