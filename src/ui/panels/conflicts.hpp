// The "Resolve conflicts" window: the conflict copies found in the notes
// folder, the selected copy compared line by line with its note, the four
// choices on it (keep this device's note, keep the other version, keep
// both, merge by hand) and the open conflict rows that have no copy
// ("Sync notices"). The window only collects what the user chose; the
// application carries it out after the window (app/conflict_results.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/conflict_diff.hpp"
#include "app/conflicts_view.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "notes/paths.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/database/conflicts.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::conflicts {

// The window's state and the choice it reports belong to the application.
using app::ConflictAction;
using app::ConflictsWindow;
using app::NoMerge;
using app::open_note_guard;
using app::OpenNoteGuard;
namespace conflict_action = app::conflict_action;

// --- decisions (no drawing) ---

// Selects the copy at `index` and reads both texts under `notes_dir`
// (an unreadable file, or a missing original, gives an empty text) and
// whether they can be merged; a merge in progress is dropped. An index
// beyond the list does nothing.
void select_copy(ConflictsWindow& window, std::size_t index, const std::filesystem::path& notes_dir);
// Starts a manual merge of the selected copy's texts, labelled "This
// device" and "Other version" in the language; replaces an earlier merge.
// Nothing happens when the copy offers no merge. For large texts only the
// wish is noted: the application builds the text on a background job.
void start_merge(ConflictsWindow& window, config::Language lang);

// The open rows without a conflict copy, in the given order.
std::vector<sync::database::ConflictRecord> notices(const std::vector<sync::database::ConflictRecord>& rows);

// The comparison of the two texts, line by line (app/conflict_diff.hpp).
using app::diff_lines;
using app::diff_prefix;
using app::DiffKind;
using app::DiffLine;

// The action buttons under the comparison, left to right; Merge only when
// the copy and its note can be merged.
enum class ActionButton : std::uint8_t { KeepLocal, KeepOther, KeepBoth, Merge };
std::vector<ActionButton> action_buttons(bool can_merge);
// The text under the buttons that tells why there is no "Merge manually"
// for two versions that are not both text; none otherwise (a missing note
// is told above the comparison).
std::optional<i18n::Text> no_merge_reason(std::optional<NoMerge> why);


// What one frame of the window asks for (a later click replaces an
// earlier one).
struct FrameChoice {
    std::optional<std::pair<std::size_t, ConflictAction>> action;
    std::optional<std::int64_t> dismissed;
};

// Carries out a frame's choice: resolves a dismissed row on the worker,
// then applies the action to the copy it names (when it is still listed).
void carry_out(app::VelmApp& app, FrameChoice choice);

// --- drawing ---

// The window's contents.
void window_body(ConflictsWindow& window, const std::vector<sync::database::ConflictRecord>& rows,
                 config::Language lang, const std::filesystem::path& notes_dir, FrameChoice& out);
// The id of the merge box (our own UTF-8 text box) in the window.
ImGuiID merge_box_id();
// The window while it is open, followed by what the user chose.
void window(app::VelmApp& app);

}  // namespace velmora::ui::conflicts
