/*
 * Turns a sync state into the label shown for it. The state is first mapped to a text key that
 * belongs to no language, and that key then picks the entry from the table of the requested
 * language.
 */
#include "sync/status.hpp"

#include "i18n/texts.hpp"

namespace velmora::sync::status {

namespace {

using i18n::Text;

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// state added without a text.
Text label_text(SyncState state) {
    switch (state) {
        case SyncState::LocalOnly: return Text::SyncLocalOnly;
        case SyncState::SigningIn: return Text::SyncSigningIn;
        case SyncState::Connected: return Text::SyncConnected;
        case SyncState::Syncing: return Text::SyncSyncing;
        case SyncState::Synced: return Text::SyncSynced;
        case SyncState::Offline: return Text::SyncOffline;
        case SyncState::Paused: return Text::SyncPaused;
        case SyncState::Conflict: return Text::SyncConflict;
        case SyncState::AuthRequired: return Text::SyncAuthRequired;
        case SyncState::Error: return Text::SyncError;
        case SyncState::NeedsConfirmation: return Text::SyncNeedsConfirmation;
    }
    // A value from outside the enumeration reads as an error.
    return Text::SyncError;
}

}  // namespace

std::string_view label(SyncState state, config::Language lang) { return i18n::texts(lang)[label_text(state)]; }

}  // namespace velmora::sync::status
