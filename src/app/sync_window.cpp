/*
 * Connects the Cloud Sync window to the application: one function takes a snapshot for drawing,
 * the others carry out what was chosen. Account commands go through press_account, which mostly
 * forwards them to the worker.
 */
#include "app/sync_window.hpp"

#include "app/velm_app.hpp"

namespace velmora::app {

SyncWindowView sync_window_view(const VelmApp& app) {
    return {app.settings.language, app.settings.color_scheme, app.settings.sync.paused,
            app.sync_view.status()->snapshot()};
}

void press_account(VelmApp& app, AccountCommand command) {
    namespace cmd = sync::worker::command;
    switch (command) {
        case AccountCommand::SignIn: app.send_worker(cmd::SignIn{}); break;
        case AccountCommand::CancelSignIn: app.send_worker(cmd::CancelSignIn{}); break;
        case AccountCommand::SyncNow: app.send_worker(cmd::SyncNow{}); break;
        // The live setting is flipped first, so the worker is sent the new value, and the settings
        // are marked as changed.
        case AccountCommand::TogglePause:
            app.settings.sync.paused = !app.settings.sync.paused;
            app.settings_dirty = true;
            app.send_worker(cmd::SetPaused{app.settings.sync.paused});
            break;
        // Sends nothing to the worker here; it only opens the dialog.
        case AccountCommand::SignOut: app.dialog.show(dialogs::kind::SignOut{}); break;
    }
}

void carry_out(VelmApp& app, const SyncWindowChoice& choice) {
    if (const auto* command = std::get_if<AccountCommand>(&choice)) press_account(app, *command);
    else if (std::holds_alternative<OpenConflictsWindow>(choice)) app.open_conflicts();
    else app.sync_view.close_window();
}

}  // namespace velmora::app
