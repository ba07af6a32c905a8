#include "ui/shell/settling.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/widgets/text_box.hpp"

namespace velmora::ui {

namespace {

// A window that sizes itself to its contents takes the size measured in
// the frame before; when this frame's contents measure otherwise (texts
// that wrapped anew), the next frame resizes it.
bool resizes_next_frame(const ImGuiWindow& w) {
    if (!w.Active || (w.Flags & ImGuiWindowFlags_ChildWindow) || !(w.Flags & ImGuiWindowFlags_AlwaysAutoResize))
        return false;
    const float x = IM_FLOOR(w.DC.CursorMaxPos.x - w.DC.CursorStartPos.x);
    const float y = IM_FLOOR(w.DC.CursorMaxPos.y - w.DC.CursorStartPos.y);
    return x != w.ContentSize.x || y != w.ContentSize.y;
}

// Frames asked for in a row because a window was still resizing: a
// layout that never settles stops asking after a few.
int g_resizing_frames = 0;
constexpr int kMostResizingFrames = 4;

}  // namespace

bool frame_needs_successor() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return false;
    ImGuiContext& g = *context;
    // A menu opened for the next frame (a right-click that closed another).
    for (const ImGuiPopupData& popup : g.OpenPopupStack)
        if (!popup.Window && popup.OpenFrameCount == g.FrameCount) return true;
    bool resizing = false;
    for (ImGuiWindow* w : g.Windows) {
        // A popup, or a window whose size ImGui measures, is hidden in
        // the one frame it appears.
        if (w->Active && w->Appearing && w->Hidden && !(w->Flags & ImGuiWindowFlags_ChildWindow)) return true;
        resizing = resizing || resizes_next_frame(*w);
    }
    g_resizing_frames = resizing ? g_resizing_frames + 1 : 0;
    if (resizing && g_resizing_frames <= kMostResizingFrames) return true;
    if (text_box::taking_in_text()) return true;
    return ImGui::GetTopMostPopupModal() != nullptr && g.DimBgRatio < 1.0f;
}

}  // namespace velmora::ui
