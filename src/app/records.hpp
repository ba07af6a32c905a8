// The small records that the application state owns: the open note, the
// search panel's state, what follows the unsaved-changes dialog and the
// update check's state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/conflicts_view.hpp"
#include "notes/paths.hpp"
#include "notes/search.hpp"
#include "sync/conflict/copies.hpp"
#include "update/reply.hpp"

namespace velmora::app {

using notes::paths::RelPath;

// A range or caret in characters: (start, length) or (start, end) as the
// field using it says.
using CharRange = std::pair<std::size_t, std::size_t>;

// Texts longer than this many bytes are "large".
inline constexpr std::size_t kLargeTextBytes = 2'097'152;

enum class DiskState : std::uint8_t { None, Changed, Missing };

struct OpenDoc {
    RelPath path;
    std::string text;
    std::optional<std::string> hash{};  // SHA-256 of the bytes last read or written
    // The hash of the version the editor's text is an edit of, when the
    // editor knows it: an undo back over a reload gives the older one.
    std::optional<std::string> edit_base{};
    bool editing = false;
    bool dirty = false;
    bool bom = false;
    bool lossy = false;
    bool edit_anyway = false;
    bool large = false;
    DiskState disk_state = DiskState::None;
};

struct SearchState {
    std::string keyword;
    std::vector<notes::search::SearchHit> results;
    std::string summary;
    std::optional<std::string> highlight;
    bool highlight_ignore_case = true;
    std::shared_ptr<std::atomic<bool>> cancel;  // present while a search runs
    std::uint64_t request_id = 0;
    bool focus_keyword = false;
};

namespace pending {
struct Open {
    RelPath path;
    std::optional<CharRange> position;  // (start, length)
};
struct NewNote {
    std::optional<RelPath> parent;
};
struct CloseWindow {};
struct Revert {};
struct CloseNote {};
// Deleting or moving away the open note (or a folder holding it) while it
// has unsaved edits asks first; these carry the operation to do after.
struct Delete {
    RelPath path;
};
struct Move {
    RelPath source;
    std::optional<RelPath> target;  // none: the top of the notes folder
};
// A choice in the "Resolve conflicts" window that closes or replaces the
// open note while it has unsaved edits.
struct ResolveConflict {
    ConflictAction action;
    sync::conflict::ConflictCopy copy;
};
}  // namespace pending

// What to do once the unsaved-changes dialog is answered.
using PendingAction = std::variant<pending::Open, pending::NewNote, pending::CloseWindow, pending::Revert,
                                   pending::CloseNote, pending::Delete, pending::Move, pending::ResolveConflict>;

namespace update_state {
struct Idle {};
struct Checking {};
struct Failed {
    std::string error;
};
struct Done {
    update::UpdateInfo info;
};
}  // namespace update_state

using UpdateState = std::variant<update_state::Idle, update_state::Checking, update_state::Failed, update_state::Done>;

}  // namespace velmora::app
