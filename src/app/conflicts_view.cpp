/*
 * Keeps the conflict list, the selected copy and what was computed for it in step while scans and
 * background jobs deliver their results at their own pace. Selecting or removing a copy, or losing
 * the selected one in a scan, ends in forget_comparison, which raises `selection`; take_texts,
 * take_diff and take_merge then drop a result that carries an older number. Texts come first,
 * since a comparison is refused without them. open_note_guard reads no window state: it judges a
 * choice before files are touched.
 */
#include "app/conflicts_view.hpp"

#include <algorithm>

#include "utils/overloaded.hpp"

namespace velmora::app {

const sync::conflict::ConflictCopy* ConflictsWindow::selected_copy() const {
    // An index past the end gives null. The pointer leads into `copies`, so it must not be kept
    // across a change to that list.
    if (!selected || *selected >= copies.size()) return nullptr;
    return &copies[*selected];
}

void ConflictsWindow::take_scan(std::vector<sync::conflict::ConflictCopy> list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& c) {
                                  return std::find(set_aside.begin(), set_aside.end(), c.path) != set_aside.end();
                              }),
               list.end());
    std::optional<std::size_t> kept;
    // The lookup goes by path and must come before `copies` is replaced, as `shown` points into
    // the old list. With b selected at index 1 of a, b, c, a new list b, c gives index 0.
    if (const auto* shown = selected_copy()) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.path == shown->path; });
        if (it != list.end()) kept = static_cast<std::size_t>(it - list.begin());
    }
    copies = std::move(list);
    loading = false;
    selected = kept;
    // When the copy is still listed, `selection` keeps its number, so jobs already running for it
    // can still deliver.
    if (!kept) {
        texts.reset();
        merge_text.reset();
        no_merge.reset();
        forget_comparison();
    }
}

void ConflictsWindow::remove_copy(const notes::paths::RelPath& copy) {
    copies.erase(std::remove_if(copies.begin(), copies.end(), [&](const auto& c) { return c.path == copy; }),
                 copies.end());
    selected.reset();
    texts.reset();
    merge_text.reset();
    no_merge.reset();
    forget_comparison();
}

void ConflictsWindow::select(std::size_t index) {
    selected = index;
    merge_text.reset();
    texts.reset();
    no_merge.reset();
    forget_comparison();
}

void ConflictsWindow::take_texts(std::uint64_t serial, CopyTexts read) {
    if (serial != selection || !selected_copy()) return;
    texts.emplace(std::move(read.mine), std::move(read.other));
    no_merge = read.no_merge;
    texts_wanted = false;
    reading_texts = false;
}

void ConflictsWindow::forget_comparison() {
    texts_wanted = false;
    reading_texts = false;
    diff.reset();
    comparing = false;
    merge_wanted.reset();
    preparing_merge = false;
    // A job started under number 4 finds 5 here and its result is dropped; without this step it
    // would be taken for the new copy's.
    ++selection;
}

void ConflictsWindow::take_diff(std::uint64_t serial, std::vector<DiffLine> lines) {
    if (serial != selection || !texts) return;
    diff = std::move(lines);
    comparing = false;
}

void ConflictsWindow::take_merge(std::uint64_t serial, std::string text, std::pair<std::string, std::string> lent) {
    if (serial != selection || !preparing_merge) return;
    texts = std::move(lent);
    merge_text = std::move(text);
    merge_wanted.reset();
    preparing_merge = false;
}

OpenNoteGuard open_note_guard(const ConflictAction& action, const sync::conflict::ConflictCopy& copy,
                              const std::optional<notes::paths::RelPath>& dirty_note) {
    if (!dirty_note) return OpenNoteGuard::Free;
    // Every choice closes an open copy: it is deleted, renamed, merged away
    // or, kept as it is, leaves the editor.
    if (*dirty_note == copy.path) return OpenNoteGuard::AskFirst;
    if (!copy.original || *dirty_note != *copy.original) return OpenNoteGuard::Free;
    const bool replaces_note = std::visit(utils::Overloaded{
                                              [](const conflict_action::KeepOther&) { return true; },
                                              [](const conflict_action::SaveMerged&) { return true; },
                                              [](const auto&) { return false; },
                                          },
                                          action);
    return replaces_note ? OpenNoteGuard::AskFirst : OpenNoteGuard::Blocked;
}

}  // namespace velmora::app
