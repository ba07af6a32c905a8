// What the Settings window decides without drawing: the section labels,
// "Reset to defaults", the checks and limits applied on OK, the notes
// folder rules, the Drive scope choice and the sync status colours.
#pragma once

#include "i18n/texts.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "sync/status.hpp"
#include "app/settings_copy.hpp"

namespace velmora::app::settings_view {

// The text-table index of a section's label.
i18n::Text section_label(Section section);

// Sets the eight look, editor and deletion keys to their defaults; every
// other key (language, notes folder, sync and google tables...) stays.
void reset_to_defaults(config::Settings& s);

// The limits that reading the settings file applies: font size 8 to 72,
// sync interval 1 to 1440 minutes, largest synced file 1 to 5 MB.
void limit_settings(config::Settings& s);

// The notes folder to create on OK: the new text trimmed, when it is not
// empty and differs from the live text trimmed; none otherwise.
std::optional<std::string> folder_to_create(std::string_view new_text, std::string_view live_text);

// Whether the notes folder really changes (the trimmed texts differ).
bool notes_folder_changes(std::string_view new_text, std::string_view live_text);

// The settings to put in force: `next`, but with the live values of the
// last opened note, the search history and the sync pause, which other
// parts of the window may have changed while the copy was open.
config::Settings merged_for_apply(config::Settings next, const config::Settings& live);

// The message shown when the new notes folder cannot be created.
std::string cannot_use_folder_text(config::Language lang, std::string_view folder, std::string_view error);

// "Use default" is enabled while the box holds more than white space.
bool use_default_enabled(std::string_view notes_dir_text);

// The default notes folder: the data folder's "Notes".
std::filesystem::path default_notes_dir(const std::filesystem::path& data_dir);

// Where the folder picker starts: the trimmed text (or the default folder
// when it is empty), only when that is an existing folder.
std::optional<std::filesystem::path> picker_start(std::string_view notes_dir_text,
                                                  const std::filesystem::path& default_dir);

// The folder "Open folder" opens: the trimmed text, or the default folder.
std::filesystem::path folder_to_open(std::string_view notes_dir_text, const std::filesystem::path& default_dir);

// Opens a folder with the system opener, only when it exists as a folder,
// made absolute first. False when nothing was opened.
bool open_existing_folder(const std::filesystem::path& folder);

// The full-access Drive scope is chosen exactly when the stored scope,
// trimmed, is "drive"; the window stores "drive" or the empty text.
bool scope_is_full(std::string_view scope);
std::string scope_value(bool full);
// The scope after the radio buttons were drawn with `full` selected: the
// stored text as it was while the selection matches it (merely showing
// the section never rewrites a stored scope), else the chosen value.
std::string scope_for_window(std::string_view stored, bool full);

// The sync interval choices and how one is written ("5 minutes").
inline constexpr std::array<std::uint32_t, 7> kIntervalChoices{1, 2, 5, 10, 15, 30, 60};
std::string interval_label(std::uint32_t minutes, config::Language lang);

// The text and the colour (0xRRGGBB, or none for the
// accent colour) of a sync state in the Status row.
struct StateLook {
    i18n::Text text;
    std::optional<std::uint32_t> rgb;
};
StateLook state_look(sync::status::SyncState state);

// The hint shown in an empty device name box: the name an empty one
// stands for on this system.
std::string device_name_hint();

}  // namespace velmora::app::settings_view
