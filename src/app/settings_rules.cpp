/*
 * Holds the decisions behind the Settings window as free functions that keep no state between
 * calls. Folder and scope texts are trimmed of white space before they are tested, so padding
 * alone never counts as a change. On OK the copy can be limited, checked for a new folder and
 * merged with the live values; the other functions supply labels, colours, and folders to pick or
 * open.
 */
#include "app/settings_rules.hpp"

#include <algorithm>
#include <system_error>

#include "app/sync_state_text.hpp"
#include "i18n/texts.hpp"
#include "platform/opener.hpp"
#include "utils/unicode.hpp"

using velmora::i18n::Text;

namespace velmora::app::settings_view {

namespace fs = std::filesystem;

i18n::Text section_label(Section section) {
    switch (section) {
        case Section::Appearance: return Text::Appearance;
        case Section::Editor: return Text::EditorSection;
        case Section::Files: return Text::Files;
        case Section::CloudSync: return Text::CloudSync;
        case Section::Advanced: return Text::Advanced;
    }
    return Text::Appearance;
}

// Copies single fields from a default-built Settings, so the default values have one source.
// Assigning the whole object would also wipe the keys that must survive, such as the notes folder.
void reset_to_defaults(config::Settings& s) {
    const config::Settings d;
    s.font_size = d.font_size;
    s.word_wrap = d.word_wrap;
    s.show_line_numbers = d.show_line_numbers;
    s.startup_open = d.startup_open;
    s.use_os_trash = d.use_os_trash;
    s.theme = d.theme;
    s.color_scheme = d.color_scheme;
    s.delete_protection = d.delete_protection;
}

void limit_settings(config::Settings& s) {
    s.font_size = std::clamp(s.font_size, 8.0f, 72.0f);
    // The explicit template argument gives the value and the int literals one type, which
    // std::clamp needs. An interval of 0 becomes 1 and 2000 becomes 1440.
    s.sync.interval_minutes = std::clamp<std::uint32_t>(s.sync.interval_minutes, 1, 1440);
    s.sync.max_file_mb = std::clamp<std::uint32_t>(s.sync.max_file_mb, 1, 5);
}

std::optional<std::string> folder_to_create(std::string_view new_text, std::string_view live_text) {
    std::string_view t = utils::trim_unicode_space(new_text);
    if (t.empty() || t == utils::trim_unicode_space(live_text)) return std::nullopt;
    return std::string(t);
}

// Unlike folder_to_create, this counts an emptied box: going from "/a" to blanks is a change, yet
// there is no folder to create.
bool notes_folder_changes(std::string_view new_text, std::string_view live_text) {
    return utils::trim_unicode_space(new_text) != utils::trim_unicode_space(live_text);
}

// Takes `next` by value, so the caller's copy keeps its own three values while the returned one
// carries the live ones.
config::Settings merged_for_apply(config::Settings next, const config::Settings& live) {
    next.last_opened = live.last_opened;
    next.search_history = live.search_history;
    next.sync.paused = live.sync.paused;
    return next;
}

std::string cannot_use_folder_text(config::Language lang, std::string_view folder, std::string_view error) {
    std::string out(i18n::texts(lang)[Text::CannotUseNotesFolder]);
    out += ' ';
    out += folder;
    out += ": ";
    out += error;
    return out;
}

bool use_default_enabled(std::string_view notes_dir_text) {
    return !utils::trim_unicode_space(notes_dir_text).empty();
}

fs::path default_notes_dir(const fs::path& data_dir) { return data_dir / "Notes"; }

std::optional<fs::path> picker_start(std::string_view notes_dir_text, const fs::path& default_dir) {
    fs::path p = folder_to_open(notes_dir_text, default_dir);
    std::error_code ec;
    // The error_code overload keeps a missing or unreadable path from throwing; it simply counts
    // as no start folder.
    if (fs::is_directory(p, ec)) return p;
    return std::nullopt;
}

fs::path folder_to_open(std::string_view notes_dir_text, const fs::path& default_dir) {
    std::string_view t = utils::trim_unicode_space(notes_dir_text);
    return t.empty() ? default_dir : fs::path(std::string(t));
}

// The empty path is refused before it is made absolute, and a failed lookup gives false instead of
// throwing. True means that the opener reported success.
bool open_existing_folder(const fs::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec);
    if (ec || !fs::is_directory(abs, ec)) return false;
    return platform::open_path(abs).ok();
}

bool scope_is_full(std::string_view scope) { return utils::trim_unicode_space(scope) == "drive"; }

std::string scope_value(bool full) { return full ? "drive" : ""; }

// Compares meanings, not spelling: a stored " drive " with `full` set comes back with its spaces,
// while "drive" with `full` unset is replaced by scope_value(false).
std::string scope_for_window(std::string_view stored, bool full) {
    if (scope_is_full(stored) == full) return std::string(stored);
    return scope_value(full);
}

std::string interval_label(std::uint32_t minutes, config::Language lang) {
    return std::to_string(minutes) + " " + std::string(i18n::texts(lang)[Text::Minutes]);
}

StateLook state_look(sync::status::SyncState state) {
    using S = sync::status::SyncState;
    constexpr std::uint32_t grey = 0x888888, green = 0x2E9E5B, orange = 0xD98C1F, red = 0xD04545;
    const i18n::Text text = sync_state_text(state);
    switch (state) {
        case S::LocalOnly:
        case S::Offline: return {text, grey};
        case S::Synced: return {text, green};
        case S::Paused:
        case S::Conflict:
        case S::NeedsConfirmation: return {text, orange};
        case S::AuthRequired:
        case S::Error: return {text, red};
        case S::SigningIn:
        case S::Connected:
        // States of work in progress carry no fixed colour, so they leave the switch and get the
        // empty rgb below.
        case S::Syncing: break;
    }
    return {text, std::nullopt};
}

std::string device_name_hint() { return config::SyncSettings{}.device_label(); }

}  // namespace velmora::app::settings_view
