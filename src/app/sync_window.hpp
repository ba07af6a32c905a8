// What the "Cloud Sync" window and the account buttons can ask of the
// application, and the application carrying it out. The window draws a
// SyncWindowView and returns at most one SyncWindowChoice per frame.
#pragma once

#include <cstdint>
#include <variant>

#include "config/enums.hpp"
#include "sync/status.hpp"

namespace velmora::app {

class VelmApp;

// One of the account buttons (sign in, sync now, pause, sign out ...).
enum class AccountCommand : std::uint8_t { SignIn, CancelSignIn, SyncNow, TogglePause, SignOut };

// What the Cloud Sync window draws, taken once per frame.
struct SyncWindowView {
    config::Language language;
    config::ColorScheme scheme;
    bool paused = false;  // the live pause setting
    sync::status::SyncStatus status;
};
SyncWindowView sync_window_view(const VelmApp& app);

struct OpenConflictsWindow {};
struct CloseSyncWindow {};
using SyncWindowChoice = std::variant<AccountCommand, OpenConflictsWindow, CloseSyncWindow>;

// Carries out a button: sends the worker's command, flips the live pause
// setting, or opens the sign-out dialog.
void press_account(VelmApp& app, AccountCommand command);
void carry_out(VelmApp& app, const SyncWindowChoice& choice);

}  // namespace velmora::app
