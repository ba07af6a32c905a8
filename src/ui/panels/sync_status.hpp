// The sync views of the window: the indicator at the right end of the top
// bar and the "Cloud Sync" window (its account buttons are in
// ui/panels/sync_status/account_block.hpp). The choices (labels, colours, rows,
// notes, log lines) are plain functions; the drawing only lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/command.hpp"
#include "app/sync_window.hpp"
#include "config/enums.hpp"
#include "sync/status.hpp"
#include "ui/fonts/icons.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::sync_status {

using sync::status::SyncState;

// --- decisions (no drawing) ---

// The text colour of a state; the connecting states take the scheme's accent.
ImU32 state_colour(SyncState state, config::ColorScheme scheme);
// The icon of a state: the computer, the cloud or the warning sign.
icons::Icon state_icon(SyncState state);

// What the indicator shows for a state and pending count.
struct IndicatorLook {
    icons::Icon icon;
    std::string label;
    ImU32 colour;
};
IndicatorLook indicator_look(SyncState state, std::uint64_t pending, config::Language lang,
                             config::ColorScheme scheme);
// The indicator's hover text.
const char* indicator_hover(config::Language lang);

// One row of the Cloud Sync window's grid.
struct GridRow {
    std::string label;
    std::string value;
    ImU32 colour = 0;               // 0: the normal text colour
    bool conflicts_button = false;  // the value is followed by "Resolve conflicts"
};
std::vector<GridRow> grid_rows(const sync::status::SyncStatus& status, config::Language lang,
                               config::ColorScheme scheme);

// The notes drawn between the grid and the sync log.
struct WindowNotes {
    bool missing_client = false;  // no OAuth client configured
    bool sign_in_hint = false;    // a browser sign-in is running
    bool no_keyring = false;      // the sign-in will not be remembered
};
WindowNotes window_notes(const sync::status::SyncStatus& status);

// The start of an OAuth client ID as the window shows it: its first
// kClientIdShown characters followed by "…", or the whole ID when short.
inline constexpr std::size_t kClientIdShown = 12;
std::string client_id_start(std::string_view client_id);
// The note naming the OAuth client this device signs in with, so that the
// user can compare devices; none when no client is configured.
std::optional<std::string> client_note(const sync::status::SyncStatus& status, config::Language lang);

// One line of the sync log section (at most the 50 newest rows).
enum class LogTone : std::uint8_t { Normal, Warn, Error };
struct LogLine {
    std::string text;
    LogTone tone = LogTone::Normal;
};
inline constexpr std::size_t kLogLinesShown = 50;
std::vector<LogLine> log_lines(const std::vector<sync::database::LogRow>& log);

// --- drawing ---

// The indicator button; a click gives the command that opens or closes
// the Cloud Sync window.
std::optional<app::Command> indicator(const app::VelmApp& app);
// The Cloud Sync window for a view taken this frame; gives what the user
// chose (a button, the conflicts window, or closing it).
std::optional<app::SyncWindowChoice> window(const app::SyncWindowView& view);
// The window's contents.
std::optional<app::SyncWindowChoice> window_body(const app::SyncWindowView& view);
// While the window is open: builds its view, draws it and hands the choice
// to the application.
void window_frame(app::VelmApp& app);
}  // namespace velmora::ui::sync_status
