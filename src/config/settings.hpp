// The user's settings as kept in config.toml. Default member values are
// the one default record: they stand for a missing file, a file that
// cannot be used, and every key or table that a file leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/enums.hpp"
#include "utils/result.hpp"

namespace velmora::config {

inline constexpr std::size_t kSearchHistoryMax = 30;

struct SyncSettings {
    bool auto_sync = true;
    std::uint32_t interval_minutes = 5;
    bool paused = false;
    std::string device_name;
    ConflictPolicy conflict_policy = ConflictPolicy::KeepBoth;
    std::uint32_t max_file_mb = 5;

    // device_name without white space at its ends; "Linux" when that
    // leaves nothing.
    std::string device_label() const;

    friend bool operator==(const SyncSettings&, const SyncSettings&) = default;
};

struct GoogleSettings {
    std::string client_id;
    std::string client_secret;
    std::string scope;

    // The trimmed client_id, else the trimmed VELM_GOOGLE_CLIENT_ID from
    // the environment, else nothing. The secret follows the same rule with
    // VELM_GOOGLE_CLIENT_SECRET; the two are independent.
    std::optional<std::string> effective_client_id() const;
    std::optional<std::string> effective_client_secret() const;

    friend bool operator==(const GoogleSettings&, const GoogleSettings&) = default;
};

struct Settings {
    Language language = Language::Zh;
    ThemeChoice theme = ThemeChoice::System;
    ColorScheme color_scheme = ColorScheme::Blue;
    float font_size = 18.0f;
    bool word_wrap = false;
    bool show_line_numbers = true;
    std::string notes_dir;
    StartupOpen startup_open = StartupOpen::Todo;
    std::string last_opened;
    std::vector<std::string> search_history;
    bool search_ignore_case = true;
    bool show_search_panel = true;
    float left_panel_width = 260.0f;
    float right_panel_width = 320.0f;
    DeleteProtection delete_protection = DeleteProtection::Confirm;
    bool use_os_trash = true;
    SyncSettings sync;
    GoogleSettings google;

    // Reads the file; never fails. A missing file gives the defaults
    // silently. A file that exists but cannot be used (unreadable, not
    // UTF-8, not TOML, any key of a wrong type or value) is logged, its
    // bytes are kept as "config.toml.bad" beside it, and the defaults are
    // returned. Limits are applied to a file that reads.
    static Settings load(const std::filesystem::path& file);

    // Writes every key with an atomic replace, readable by the owner only
    // (the file can hold the OAuth client secret).
    Status save(const std::filesystem::path& file) const;

    // Moves `keyword` to the front of the history (exact byte comparison)
    // and keeps at most 30 entries; an empty keyword changes nothing.
    void push_search_history(std::string_view keyword);

    friend bool operator==(const Settings&, const Settings&) = default;
};

// What reading the settings file gave. When the file exists but cannot be
// used, `problem` says why (the defaults stand in for it) and `kept_copy`
// is where its bytes were kept, when they were.
struct LoadedSettings {
    Settings settings;
    std::optional<std::string> problem;
    std::optional<std::filesystem::path> kept_copy;
};

// Settings::load, telling what went wrong.
LoadedSettings load_settings(const std::filesystem::path& file);

// The TOML text of the settings: every key in its fixed order, the sync
// and google tables last. Fails on a text that is not valid UTF-8.
Result<std::string> serialise_settings(const Settings& s);

// Reads a TOML document into settings and applies the limits. Any error,
// in the syntax or in a single key, rejects the whole document; the error
// names the line, the column and the reason.
Result<Settings> parse_settings(std::string_view toml_text);

// The path of the kept copy of an unusable settings file
// ("config.toml" -> "config.toml.bad").
std::filesystem::path bad_copy_path(const std::filesystem::path& file);

}  // namespace velmora::config
