// The sign-in, sync and account buttons shown for the sync state: which
// buttons, whether each is enabled, and what each does. The buttons talk
// to the sync worker through its command channel; Pause and Resume also
// flip the live pause setting, and Sign Out asks first.
#pragma once

#include "i18n/texts.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sync/status.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::sync_status {

enum class AccountCommand : std::uint8_t { SignIn, CancelSignIn, SyncNow, TogglePause, SignOut };

struct AccountButton {
    std::string prefix;  // glyphs before the text ("G  ", "⟳ ")
    i18n::Text text;
    bool enabled = true;
    AccountCommand command;
};

std::vector<AccountButton> account_buttons(sync::status::SyncState state, bool oauth_configured, bool paused);

// Carries out a button: sends the worker's command, flips the live pause
// setting, or opens the sign-out dialog.
void press(app::VelmApp& app, AccountCommand command);

// Draws the buttons in one wrapping row.
void account_block(app::VelmApp& app, sync::status::SyncState state, bool oauth_configured);

}  // namespace velmora::ui::sync_status
