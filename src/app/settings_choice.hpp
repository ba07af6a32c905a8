// What the Settings window draws besides its copy, what the user can ask
// of the application from it, and the application carrying that out. The
// window edits its SettingsCopy in place (that is widget state); every
// other effect (OK, closing, pickers, folders, the account) is a choice.
#pragma once

#include <filesystem>
#include <optional>
#include <variant>

#include "app/settings_rules.hpp"
#include "app/sync_window.hpp"
#include "config/enums.hpp"
#include "sync/status.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::app::settings_view {

// The read-only part of what the window draws.
struct SettingsWindowView {
    config::Language language;          // the live language, not the copy's
    std::filesystem::path data_dir;
    std::filesystem::path config_file;
    bool paused = false;                // the live pause setting
    sync::status::SyncStatus status;
};
SettingsWindowView settings_window_view(const VelmApp& app);

namespace choice {
struct Ok {};
struct Close {};  // Cancel or the window's close button
struct BrowseNotesFolder {
    std::optional<std::filesystem::path> start;
};
struct OpenFolder {
    std::filesystem::path folder;
};
struct Reveal {
    std::filesystem::path path;
};
struct OpenSyncTrash {};
}  // namespace choice

using SettingsChoice = std::variant<choice::Ok, choice::Close, choice::BrowseNotesFolder, choice::OpenFolder,
                                    choice::Reveal, choice::OpenSyncTrash, AccountCommand>;

// Before the window is drawn: a copy whose OK waited for the unsaved-changes
// dialog goes on once the dialog is answered. True when the copy was applied
// and the window is gone.
bool resume_waiting_ok(VelmApp& app);

// Carries out what the user chose in the window this frame.
void carry_out(VelmApp& app, const SettingsChoice& chosen);

}  // namespace velmora::app::settings_view
