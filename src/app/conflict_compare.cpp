// The comparison that the "Resolve conflicts" window shows for its
// selected copy, made once per selection: in the frame for small texts,
// on a background job for large ones (the window shows a spinner until
// its result arrives).
#include "app/velm_app.hpp"

namespace velmora::app {

void VelmApp::compare_selected_copy() {
    if (!conflicts_view) return;
    ConflictsView& view = *conflicts_view;
    if (!view.texts || view.diff || view.comparing) return;
    const auto& [mine, other] = *view.texts;
    if (mine.size() + other.size() < kBackgroundCompareBytes) {
        view.diff = diff_lines(mine, other);
        return;
    }
    view.comparing = true;
    spawn_bg([serial = view.selection, mine = mine, other = other] {
        return BgMsg(bg::ConflictCompared{serial, diff_lines(mine, other)});
    });
}

}  // namespace velmora::app
