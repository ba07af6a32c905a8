// The one name of each sync state, shown by the sync indicator and the
// Settings window's Status row.
#pragma once

#include "i18n/texts.hpp"
#include "sync/status.hpp"

namespace velmora::app {

inline i18n::Text sync_state_text(sync::status::SyncState state) {
    using S = sync::status::SyncState;
    using i18n::Text;
    switch (state) {
        case S::LocalOnly: return Text::SyncLocalOnly;
        case S::SigningIn: return Text::SyncSigningIn;
        case S::Connected: return Text::SyncConnected;
        case S::Syncing: return Text::SyncSyncing;
        case S::Synced: return Text::SyncSynced;
        case S::Offline: return Text::SyncOffline;
        case S::Paused: return Text::SyncPaused;
        case S::Conflict: return Text::SyncConflict;
        case S::AuthRequired: return Text::SyncAuthRequired;
        case S::Error: break;
        case S::NeedsConfirmation: return Text::SyncNeedsConfirmation;
    }
    return Text::SyncError;
}

}  // namespace velmora::app
