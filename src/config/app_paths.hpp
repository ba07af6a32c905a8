// Where the program keeps everything that is not a note's own content.
//
// On Linux the settings file lives under the configuration base
// ($XDG_CONFIG_HOME/Velmora, default ~/.config/Velmora) and the data under
// $XDG_DATA_HOME/Velmora (default ~/.local/share/Velmora); VELM_DATA_DIR
// replaces both. Start-up calls discover, Settings::load on config_file,
// apply_settings, then ensure_dirs.
#pragma once

#include <filesystem>

#include "config/settings.hpp"
#include "utils/result.hpp"

namespace velmora::config {

struct AppPaths {
    std::filesystem::path config_file;   // configuration base / "config.toml"
    std::filesystem::path data_dir;      // parent of the three folders below
    std::filesystem::path notes_dir;     // data_dir / "Notes" unless the settings name another
    std::filesystem::path backups_dir;   // data_dir / "Backups"
    std::filesystem::path internal_dir;  // data_dir / "Internal": sync.db, Trash, instance.lock

    // Finds the two bases from the environment; fails with "cannot
    // determine home directory" when neither VELM_DATA_DIR nor a home
    // folder is available.
    static Result<AppPaths> discover();

    // The paths built on a settings file and a data folder, used as given.
    static AppPaths with_roots(std::filesystem::path config_file, std::filesystem::path data_dir);

    // Sets notes_dir from the settings' notes_dir (trimmed of Unicode
    // white space), or back to data_dir / "Notes" when that is empty. A
    // relative result is made absolute against the working folder here,
    // once, so that later paths under it (the watcher's) map back to notes.
    void apply_settings(const Settings& settings);

    // Creates the notes, backups and internal folders (then the settings
    // file's folder); succeeds when they exist already.
    Status ensure_dirs() const;

    friend bool operator==(const AppPaths&, const AppPaths&) = default;
};

// The internal folder's entries.
inline constexpr const char* kSyncDbName = "sync.db";
inline constexpr const char* kTrashDirName = "Trash";
inline constexpr const char* kInstanceLockName = "instance.lock";
inline constexpr const char* kWindowStateName = "window_state.ron";

}  // namespace velmora::config
