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
        // The job that reads large files compares them too, so that their
        // texts are never copied on this thread.
        view.reading_texts = true;
        spawn_bg([serial = view.selection, copy = *view.selected_copy(), dir = paths.notes_dir] {
            bg::CopyTextsRead read{serial, read_copy_texts(copy, dir), std::nullopt};
            if (read.texts.mine.size() + read.texts.other.size() >= kBackgroundCompareBytes)
                read.lines = diff_lines(read.texts.mine, read.texts.other);
            return BgMsg(std::move(read));
        });
    }
    if (view.texts && view.merge_wanted && !view.preparing_merge) {
        // The texts go to the job and come back with the merge text (the
        // window shows a spinner meanwhile): no copy of them on this thread.
        view.preparing_merge = true;
        spawn_bg([serial = view.selection, texts = std::move(*view.texts), labels = *view.merge_wanted]() mutable {
            std::string merged =
                sync::conflict::merge_template(texts.first, texts.second, labels.first, labels.second);
            return BgMsg(bg::MergePrepared{serial, std::move(merged), std::move(texts)});
        });
        view.texts.reset();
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
