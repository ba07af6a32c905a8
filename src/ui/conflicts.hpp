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
#include <variant>
#include <vector>

#include "app/conflicts_view.hpp"
#include "config/enums.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/database/conflicts.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::conflicts {

// The window's state and the choice it reports belong to the application.
using app::ConflictAction;
using app::ConflictsWindow;
namespace conflict_action = app::conflict_action;

// --- decisions (no drawing) ---

// Selects the copy at `index` and reads both texts under `notes_dir`
// (an unreadable file, or a missing original, gives an empty text); a
// merge in progress is dropped. An index beyond the list does nothing.
void select_copy(ConflictsWindow& window, std::size_t index, const std::filesystem::path& notes_dir);
// Starts a manual merge of the selected copy's texts, labelled "This
// device" and "Other version" in the language; replaces an earlier merge.
void start_merge(ConflictsWindow& window, config::Language lang);

// The open rows without a conflict copy, in the given order.
std::vector<sync::database::ConflictRecord> notices(const std::vector<sync::database::ConflictRecord>& rows);

// One line of the comparison: "  " unchanged, "- " only in this device's
// text, "+ " only in the other version.
enum class DiffKind : std::uint8_t { Same, Removed, Added };
struct DiffLine {
    DiffKind kind;
    std::string text;  // without its line end
    bool operator==(const DiffLine&) const = default;
};
std::vector<DiffLine> diff_lines(std::string_view mine, std::string_view other);
std::string_view diff_prefix(DiffKind kind);

// The action buttons under the comparison, left to right; Merge only for
// a copy whose note exists.
enum class ActionButton : std::uint8_t { KeepLocal, KeepOther, KeepBoth, Merge };
std::vector<ActionButton> action_buttons(bool has_original);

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
// The window while it is open, followed by what the user chose.
void window(app::VelmApp& app);

}  // namespace velmora::ui::conflicts
