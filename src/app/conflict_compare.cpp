// The texts and the comparison that the "Resolve conflicts" window shows
// for its selected copy, each made once per selection: in the frame for
// small files, on background jobs for large ones (the window shows a
// spinner until their results arrive); the same for the starting text of
// a manual merge.
#include "app/conflict_choices.hpp"
#include "app/velm_app.hpp"
#include "sync/conflict/merge.hpp"

namespace velmora::app {

void VelmApp::compare_selected_copy() {
    if (!conflicts_view) return;
    ConflictsView& view = *conflicts_view;
    if (view.texts_wanted && !view.reading_texts && view.selected_copy()) {
        view.reading_texts = true;
        spawn_bg([serial = view.selection, copy = *view.selected_copy(), dir = paths.notes_dir] {
            return BgMsg(bg::CopyTextsRead{serial, read_copy_texts(copy, dir)});
        });
    }
    if (view.texts && view.merge_wanted && !view.preparing_merge) {
        view.preparing_merge = true;
        spawn_bg([serial = view.selection, texts = *view.texts, labels = *view.merge_wanted] {
            return BgMsg(bg::MergePrepared{
                serial, sync::conflict::merge_template(texts.first, texts.second, labels.first, labels.second)});
        });
    }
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
