// The "Resolve conflicts" window's state while it is open, the choice it
// reports for one copy, and what a choice means for the note open with
// unsaved edits; the application keeps the state and carries out the
// choice (app/conflict_results.cpp), the window (ui/panels/conflicts.hpp) draws
// and fills them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/conflict_diff.hpp"
#include "notes/paths.hpp"
#include "sync/conflict/copies.hpp"

namespace velmora::app {

// What the user chose for one conflict copy.
namespace conflict_action {
struct KeepLocal {};
struct KeepOther {};
struct KeepBoth {};
struct SaveMerged {
    std::string text;
};
}  // namespace conflict_action
using ConflictAction = std::variant<conflict_action::KeepLocal, conflict_action::KeepOther,
                                    conflict_action::KeepBoth, conflict_action::SaveMerged>;

// Why "Merge manually" is not offered: the note no longer exists, or one of
// the two versions is not UTF-8 text (a merge would garble its bytes).
enum class NoMerge : std::uint8_t { NoOriginal, NoteNotText, CopyNotText };

// The two versions of a selected copy as the window shows them (this
// device's, the other version's), and why they cannot be merged, if so.
struct CopyTexts {
    std::string mine, other;
    std::optional<NoMerge> no_merge;
};

// The window's state while it is open.
struct ConflictsWindow {
    std::optional<std::size_t> selected;  // index into copies
    std::vector<sync::conflict::ConflictCopy> copies;
    // (this device's text, the other version's text) of the selected copy.
    std::optional<std::pair<std::string, std::string>> texts;
    std::optional<std::string> merge_text;
    // Why the selected copy offers no manual merge; none when it does.
    std::optional<NoMerge> no_merge;
    bool loading = true;
    // The number of the scan whose list the window waits for or shows: a
    // list from an earlier scan (one started before a choice, or for a
    // window since closed) is dropped.
    std::uint64_t scan = 0;
    // The selected copy's texts, asked for while they are read on a
    // background job (large files); `reading_texts` while that job runs.
    bool texts_wanted = false;
    bool reading_texts = false;
    // The comparison of `texts`, once computed; `comparing` while a
    // background job computes it. `selection` counts the selections, so
    // that texts or a comparison finished for an earlier one are dropped.
    std::optional<std::vector<DiffLine>> diff;
    bool comparing = false;
    std::uint64_t selection = 0;
    // A manual merge of large texts asked for, with its two labels, until
    // a background job has built its starting text; `preparing_merge`
    // while that job runs (it holds `texts` meanwhile).
    std::optional<std::pair<std::string, std::string>> merge_wanted;
    bool preparing_merge = false;
    // Copies kept as they are by "Keep both" while the window is open: a
    // later scan still finds their files, and leaves them out.
    std::vector<notes::paths::RelPath> set_aside;

    // The selected copy, when the selection lies within the list.
    const sync::conflict::ConflictCopy* selected_copy() const;
    // Takes a scan's list, less the copies set aside. A selected copy that is still listed stays
    // selected (at its new index) with its texts and merge; otherwise the
    // selection, texts and merge are dropped, so that an index never names
    // a copy other than the one whose texts are shown.
    void take_scan(std::vector<sync::conflict::ConflictCopy> list);
    // After a choice was carried out: the copy leaves the list and the
    // selection, texts and merge are cleared.
    void remove_copy(const notes::paths::RelPath& copy);
    // Selects the copy at `index` (within the list) with no texts yet: a
    // merge, the texts and their comparison are dropped.
    void select(std::size_t index);
    // The texts read for selection `serial`; dropped when another copy was
    // selected since.
    void take_texts(std::uint64_t serial, CopyTexts read);
    // A new selection (or none): its texts are yet to be read and compared.
    void forget_comparison();
    // A background comparison's result for selection `serial`; dropped
    // when another copy was selected since.
    void take_diff(std::uint64_t serial, std::vector<DiffLine> lines);
    // A background job's starting text of a manual merge for selection
    // `serial`, with the texts lent to the job; dropped when another copy
    // was selected since.
    void take_merge(std::uint64_t serial, std::string text, std::pair<std::string, std::string> lent);
};

// What a choice means for the note open in the editor with unsaved edits
// (`dirty_note`, none when there is no such note): Free when the choice
// leaves it alone; AskFirst when the choice closes it (it is the copy) or
// replaces it (it is the original and the other version or a merge takes
// its place), so the unsaved-changes question comes first; Blocked when it
// is the original and the choice keeps it (nothing is done).
enum class OpenNoteGuard : std::uint8_t { Free, AskFirst, Blocked };
OpenNoteGuard open_note_guard(const ConflictAction& action, const sync::conflict::ConflictCopy& copy,
                              const std::optional<notes::paths::RelPath>& dirty_note);

}  // namespace velmora::app
