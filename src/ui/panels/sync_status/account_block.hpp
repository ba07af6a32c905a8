// The sign-in, sync and account buttons shown for the sync state: which
// buttons, whether each is enabled, and which command each gives. The
// application carries the command out (app::press_account).
#pragma once

#include "i18n/texts.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/sync_window.hpp"
#include "sync/status.hpp"

namespace velmora::ui::sync_status {

using app::AccountCommand;

struct AccountButton {
    std::string prefix;  // glyphs before the text ("G  ", "⟳ ")
    i18n::Text text;
    bool enabled = true;
    AccountCommand command;
};

std::vector<AccountButton> account_buttons(sync::status::SyncState state, bool oauth_configured, bool paused);

// Draws the buttons in one wrapping row; gives the command of the one pressed.
std::optional<AccountCommand> account_block(const i18n::Table& t, sync::status::SyncState state,
                                            bool oauth_configured, bool paused);

}  // namespace velmora::ui::sync_status
