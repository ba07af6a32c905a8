// The "Resolve conflicts" window's state while it is open, and the choice
// it reports for one copy; the application keeps the state and carries out
// the choice (app/conflict_results.cpp), the window (ui/conflicts.hpp) draws
// and fills them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// The window's state while it is open.
struct ConflictsWindow {
    std::optional<std::size_t> selected;  // index into copies
    std::vector<sync::conflict::ConflictCopy> copies;
    // (this device's text, the other version's text) of the selected copy.
    std::optional<std::pair<std::string, std::string>> texts;
    std::optional<std::string> merge_text;
    bool loading = true;

    // The selected copy, when the selection lies within the list.
    const sync::conflict::ConflictCopy* selected_copy() const;
    // Takes a scan's list. A selected copy that is still listed stays
    // selected (at its new index) with its texts and merge; otherwise the
    // selection, texts and merge are dropped, so that an index never names
    // a copy other than the one whose texts are shown.
    void take_scan(std::vector<sync::conflict::ConflictCopy> list);
    // After a choice was carried out: the copy leaves the list and the
    // selection, texts and merge are cleared.
    void remove_copy(const notes::paths::RelPath& copy);
};

}  // namespace velmora::app
