/*
 * Opens, places and draws popup menus on top of ImGui, using its internal state where the public
 * calls do not tell enough. A right-click is first turned into an opening decision; a delayed
 * opening leaves a frame number in the window's storage, which `begin` reads to skip that frame.
 * After a successful `begin`, items and separators draw themselves through the draw list, and
 * `end` undoes what `begin` pushed. The opening call and `begin` must run in the same window and
 * id scope, or their ids and storage will not match.
 */
#include "ui/widgets/context_menu.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"

namespace velmora::ui::context_menu {

// The place's own click wins even when another menu is open. Without it, a click over the place
// counts only if another menu may have swallowed it.
Opening opening(bool place_clicked, bool right_click_over_place, bool another_menu_open) {
    if (place_clicked) return Opening::Now;
    if (right_click_over_place && another_menu_open) return Opening::NextFrame;
    return Opening::None;
}

ImVec2 kept_on_screen(ImVec2 at, ImVec2 size, ImVec2 display, float margin) {
    // The margin is applied last, so it wins for an oversized menu. On a 1920 wide display with
    // margin 4, a 200 wide menu at 1900 moves to 1716; a 2000 wide one starts at 4.
    auto axis = [margin](float p, float s, float d) { return std::max(margin, std::min(p, d - margin - s)); };
    return ImVec2(axis(at.x, size.x, display.x), axis(at.y, size.y, display.y));
}

float item_width(bool icon_column, float label_width, float shortcut_width) {
    // The gap counts only when there is a shortcut. With an icon column, a label of 100 and a
    // shortcut of 40, the item is 12 + 24 + 100 + 64 = 200 wide.
    const float shortcut = shortcut_width > 0 ? kShortcutGap + shortcut_width : 0.0f;
    return 2 * kItemMargin + (icon_column ? kIconColumn : 0.0f) + label_width + shortcut;
}

namespace {

constexpr float kScreenMargin = 4;

// The frame in which an opening waits for the next frame, kept in the
// window's storage under the menu's id.
bool waits_this_frame(ImGuiID menu) { return ImGui::GetStateStorage()->GetInt(menu, -1) == ImGui::GetFrameCount(); }

// A menu is open at this level (so the right-click of this frame closes
// it at the end of the frame).
bool another_menu_open() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // The first stack holds the popups that are open, the second those being drawn around this
    // call; a longer first stack means one is open beyond the current level.
    return g.OpenPopupStack.Size > g.BeginPopupStack.Size;
}

// This frame's right-click fell on `place` of the current window, seen
// past an open menu (which the mouse is not over).
bool right_click_over(ImVec2 min, ImVec2 max) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (!ImGui::IsMouseClicked(ImGuiMouseButton_Right) || !g.HoveredWindow) return false;
    // Comparing root windows lets a click in a child window count for its parent, while a click on
    // the open menu itself does not.
    if (g.HoveredWindow->RootWindow != ImGui::GetCurrentWindow()->RootWindow) return false;
    return ImGui::IsMouseHoveringRect(min, max, true);
}

void keep_on_screen() {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    const ImVec2 at = kept_on_screen(w->Pos, w->Size, ImGui::GetIO().DisplaySize, kScreenMargin);
    if (at.x != w->Pos.x || at.y != w->Pos.y) ImGui::SetWindowPos(at);
}

}  // namespace

void open_on_right_click(const char* id, bool clicked) {
    // This is the rectangle of the latest item, so call this before submitting another one.
    const ImRect r = ImGui::GetCurrentContext()->LastItemData.Rect;
    open_on_right_click(id, clicked, r.Min, r.Max);
}

void open_on_right_click(const char* id, bool clicked, ImVec2 place_min, ImVec2 place_max) {
    const bool over = !clicked && right_click_over(place_min, place_max);
    switch (opening(clicked, over, over && another_menu_open())) {
        case Opening::None: return;
        case Opening::Now: ImGui::OpenPopup(id); return;
        case Opening::NextFrame:
            ImGui::OpenPopup(id);
            // Marks the current frame under the id that `begin` computes. If this is frame 100,
            // `begin` returns false in 100 and goes on in 101; the mark then expires by itself
            // because the numbers no longer match.
            ImGui::GetStateStorage()->SetInt(ImGui::GetID(id), ImGui::GetFrameCount());
            return;
    }
}

bool begin(const char* id) {
    const ImGuiID menu = ImGui::GetID(id);
    if (!ImGui::IsPopupOpen(menu, ImGuiPopupFlags_None) || waits_this_frame(menu)) return false;
    // Pushed before `BeginPopup` because a window takes its padding when it begins. Both values
    // stay in force for the items until `end`; if the popup does not begin, they are popped here,
    // so `end` must not follow a false return.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPaddingX, kPaddingY));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kPaddingX, kItemGap));
    if (!ImGui::BeginPopup(id)) {
        ImGui::PopStyleVar(2);
        return false;
    }
    keep_on_screen();
    // Key repeat is off, so holding Escape does not count as a fresh press.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    return true;
}

void end() {
    ImGui::EndPopup();
    ImGui::PopStyleVar(2);
}

std::optional<std::size_t> items(std::span<const Item> entries, float min_width) {
    // Decided over the whole list first, so that labels line up whether or not their own entry has
    // an icon.
    const bool column = std::any_of(entries.begin(), entries.end(), [](const Item& e) { return !e.glyph.empty(); });
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].separator_before) separator();
        if (item(entries[i], column, min_width)) chosen = i;
    }
    return chosen;
}

void separator() {
    constexpr float kHeight = 5;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Takes up height but no width, so a separator does not widen the menu.
    ImGui::Dummy(ImVec2(0, kHeight));
    // Centres the line on a pixel row to keep it sharp: a top of 100 gives floor(102.5) + 0.5 =
    // 102.5.
    const float y = std::floor(at.y + kHeight * 0.5f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, y), ImVec2(at.x + width, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
}

bool item(const Item& entry, bool icon_column, float min_width) {
    // The drawable form is used for measuring and painting, while the id comes from the raw label;
    // two entries with equal labels in one menu would therefore share an id.
    const std::string label = fonts::drawable(entry.label);
    const std::string shortcut(entry.shortcut);
    const float label_w = ImGui::CalcTextSize(label.c_str()).x;
    const float shortcut_w = shortcut.empty() ? 0.0f : ImGui::CalcTextSize(shortcut.c_str()).x;
    const float natural = item_width(icon_column, label_w, shortcut_w);
    // Taking the available width as well lets a short item fill the menu, so hover bars are
    // equally wide and shortcuts align at the right.
    const ImVec2 size(std::max({natural, min_width, ImGui::GetContentRegionAvail().x}),
                      std::max(ImGui::GetTextLineHeight(), kIconSize) + 8);
    const ImVec2 pos = ImGui::GetCursorScreenPos();

    // Disabling wraps just the button. The painting below picks its own disabled colours, which
    // would otherwise be faded a second time.
    if (!entry.enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton(std::string(entry.label).c_str(), size) && entry.enabled;
    const bool hovered = entry.enabled && ImGui::IsItemHovered();
    if (!entry.enabled) ImGui::EndDisabled();
    if (clicked) ImGui::CloseCurrentPopup();

    // The button is invisible, so the item is painted by hand from back to front, beginning with
    // the hover bar.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered)
        dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(ImGuiCol_HeaderHovered),
                          ImGui::GetStyle().FrameRounding);
    const float cy = pos.y + size.y * 0.5f;
    const float x = pos.x + kItemMargin;
    if (!entry.glyph.empty())
        icons::paint_glyph(dl, entry.glyph, ImVec2(x, cy - kIconSize * 0.5f),
                           ImVec2(x + kIconSize, cy + kIconSize * 0.5f), icons::icon_colour(entry.enabled));
    const float text_y = cy - ImGui::GetTextLineHeight() * 0.5f;
    const ImU32 text = ImGui::GetColorU32(entry.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled);
    dl->AddText(ImVec2(x + (icon_column ? kIconColumn : 0.0f), text_y), text, label.c_str());
    if (!shortcut.empty())
        dl->AddText(ImVec2(pos.x + size.x - kItemMargin - shortcut_w, text_y),
                    ImGui::GetColorU32(ImGuiCol_TextDisabled), shortcut.c_str());
    return clicked;
}

}  // namespace velmora::ui::context_menu
