#include "ui/widgets/field_input.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/fonts/fonts.hpp"
#include "ui/widgets/text_input.hpp"

namespace velmora::ui::field_input {

namespace {

// What the active field held when its characters were last handed on;
// its text is read again only when it changed.
struct Seen {
    ImGuiID id = 0;
    int length = -1;
    int cursor = -1;
};

Seen& seen() {
    static Seen s;
    return s;
}

void want_field_text(const ImGuiInputTextState& st) {
    Seen& s = seen();
    if (s.id == st.ID && s.length == st.CurLenW && s.cursor == st.Stb.cursor) return;
    s = Seen{st.ID, st.CurLenW, st.Stb.cursor};
    const int n = std::clamp(st.CurLenW, 0, st.TextW.Size);
    std::string utf8(static_cast<std::size_t>(n) * 3 + 1, '\0');
    const int bytes = ImTextStrToUtf8(utf8.data(), static_cast<int>(utf8.size()), st.TextW.Data, st.TextW.Data + n);
    utf8.resize(static_cast<std::size_t>(std::max(0, bytes)));
    fonts::want_text(utf8);
}

// The composition drawn over the field at its caret, underlined, and the
// input method's window placed below it.
void show_composition(const ImGuiContext& g) {
    const std::string& comp = text_input::composition();
    if (comp.empty()) return;
    fonts::want_text(comp);
    ImFont* font = fonts::font_set().regular ? fonts::font_set().regular : ImGui::GetFont();
    const float size = font->FontSize;
    // ImGui leaves the caret's line top, one point to its left, here.
    const ImVec2 at(g.PlatformImePos.x + 1, g.PlatformImePos.y);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, comp.c_str());
    const ImVec2 end(at.x + extent.x, at.y + size);
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    dl->AddRectFilled(at, end, ImGui::GetColorU32(ImGuiCol_FrameBg));
    dl->AddText(font, size, at, ImGui::GetColorU32(ImGuiCol_Text), comp.c_str());
    dl->AddLine(ImVec2(at.x, end.y - 1), ImVec2(end.x, end.y - 1), ImGui::GetColorU32(ImGuiCol_Text));
    text_input::want_ime_at({static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(std::ceil(extent.x)) + 1,
                             static_cast<int>(std::ceil(size))});
}

}  // namespace

void end_frame() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiInputTextState& st = g.InputTextState;
    // An ImGui field that is active and was drawn in this frame.
    if (g.ActiveId == 0 || st.ID != g.ActiveId || g.ActiveIdIsAlive != g.ActiveId) return;
    want_field_text(st);
    if (!(st.Flags & ImGuiInputTextFlags_ReadOnly)) show_composition(g);
}

}  // namespace velmora::ui::field_input
