// What the "Resolve conflicts" window decides without drawing: the two
// versions of a selected copy and whether they can be merged, selecting a
// copy (its files read at once when small, on a background job when
// large), starting a manual merge, the rows shown as sync notices and the
// choice buttons offered. The window (ui/panels/conflicts.hpp) draws what
// these leave in ConflictsWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conflicts_view.hpp"
#include "config/enums.hpp"
#include "i18n/texts.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/database/conflicts.hpp"

namespace velmora::app {

// The bytes that the copy and its original hold together on disk now (a
// file that cannot be read counts as empty).
std::uint64_t copy_bytes_on_disk(const sync::conflict::ConflictCopy& copy, const std::filesystem::path& notes_dir);

// Reads and decodes both versions of `copy` under `notes_dir` (an
// unreadable file, or a missing original, gives an empty text) and tells
// whether they can be merged. Safe on any thread.
CopyTexts read_copy_texts(const sync::conflict::ConflictCopy& copy, const std::filesystem::path& notes_dir);

// Selects the copy at `index`; a merge in progress and the comparison are
// dropped. Copies of fewer than kBackgroundCompareBytes are read at once;
// larger ones only ask for their texts (`texts_wanted`), which the
// application reads on a background job (VelmApp::compare_selected_copy)
// while the window shows a spinner. An index beyond the list does nothing.
void select_copy(ConflictsWindow& window, std::size_t index, const std::filesystem::path& notes_dir);
// Starts a manual merge of the selected copy's texts, labelled "This
// device" and "Other version" in the language; replaces an earlier merge.
// Nothing happens when the copy offers no merge. For large texts only the
// wish is noted: the application builds the text on a background job.
void start_merge(ConflictsWindow& window, config::Language lang);

// The open rows without a conflict copy, in the given order.
std::vector<sync::database::ConflictRecord> notices(const std::vector<sync::database::ConflictRecord>& rows);

// The choice buttons under the comparison, left to right; Merge only when
// the copy and its note can be merged.
enum class ActionButton : std::uint8_t { KeepLocal, KeepOther, KeepBoth, Merge };
std::vector<ActionButton> action_buttons(bool can_merge);
// The text under the buttons that tells why there is no "Merge manually"
// for two versions that are not both text; none otherwise (a missing note
// is told above the comparison).
std::optional<i18n::Text> no_merge_reason(std::optional<NoMerge> why);

}  // namespace velmora::app
