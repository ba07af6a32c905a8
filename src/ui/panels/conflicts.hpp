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

#include "app/conflict_choices.hpp"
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

// --- decisions (no drawing; app/conflict_choices.hpp) ---
using app::action_buttons;
using app::ActionButton;
using app::no_merge_reason;
using app::notices;
using app::select_copy;
using app::start_merge;

// The comparison of the two texts, line by line (app/conflict_diff.hpp).
using app::diff_lines;
using app::diff_prefix;
using app::DiffKind;
using app::DiffLine;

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
