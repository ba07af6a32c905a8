#include "ui/settling.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace velmora::ui {

bool frame_needs_successor() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context) return false;
    ImGuiContext& g = *context;
    for (ImGuiWindow* w : g.Windows) {
        // A popup, or a window whose size ImGui measures, is hidden in
        // the one frame it appears.
        if (w->Active && w->Appearing && w->Hidden && !(w->Flags & ImGuiWindowFlags_ChildWindow)) return true;
    }
    return ImGui::GetTopMostPopupModal() != nullptr && g.DimBgRatio < 1.0f;
}

}  // namespace velmora::ui
