/*
 * Carries out what the user chose in the Settings window and gathers what that window shows. The
 * edited copy lives in app.settings_copy, and emptying it closes the window. OK moves the copy out
 * before applying it and puts it back if a question about the open note comes first;
 * resume_waiting_ok then finishes that OK once the dialog is gone.
 */
#include "app/settings_choice.hpp"

#include <system_error>

#include "app/settings_apply.hpp"
#include "app/velm_app.hpp"
#include "platform/reveal.hpp"
#include "utils/overloaded.hpp"

namespace velmora::app::settings_view {

SettingsWindowView settings_window_view(const VelmApp& app) {
    return {app.settings.language, app.paths.data_dir, app.paths.config_file, app.settings.sync.paused,
            app.sync_view.status()->snapshot()};
}

// Returns true only when a waiting copy was applied. Without one, or while a dialog is still open,
// it changes nothing, so it can be called again and again.
bool resume_waiting_ok(VelmApp& app) {
    if (!app.settings_copy || !app.settings_copy->apply_after_note_closed || app.dialog.is_open()) return false;
    SettingsCopy copy = std::move(*app.settings_copy);
    app.settings_copy.reset();
    if (finish_waiting_ok(app, copy)) return true;
    // The user kept the note: the window gets its copy back, no longer marked as waiting, so the
    // next call does not try again.
    app.settings_copy = std::move(copy);
    return false;
}

namespace {

// OK with the copy taken out of the window, so that applying it sees no
// window; the copy goes back when OK asked about the open note first.
void ok(VelmApp& app) {
    // Needs a copy to be present. Moving from it does not empty the optional, hence the reset that
    // follows.
    SettingsCopy copy = std::move(*app.settings_copy);
    app.settings_copy.reset();
    if (press_ok(app, copy) == OkResult::AskedFirst) app.settings_copy = std::move(copy);
}

void open_sync_trash(const VelmApp& app) {
    const std::filesystem::path trash = app.paths.internal_dir / "Trash";
    // The error is dropped: a failure to create the folder is not reported here.
    std::error_code ec;
    std::filesystem::create_directories(trash, ec);
    (void)open_existing_folder(trash);
}

}  // namespace

void carry_out(VelmApp& app, const SettingsChoice& chosen) {
    std::visit(utils::Overloaded{
                   [&](choice::Ok) { ok(app); },
                   [&](choice::Close) { app.settings_copy.reset(); },
                   [&](const choice::BrowseNotesFolder& b) { app.pick_notes_folder(b.start); },
                   [&](const choice::OpenFolder& o) { (void)open_existing_folder(o.folder); },
                   [&](const choice::Reveal& r) { (void)utils::reveal_in_file_manager(r.path); },
                   [&](choice::OpenSyncTrash) { open_sync_trash(app); },
                   [&](AccountCommand command) { press_account(app, command); },
               },
               chosen);
}

}  // namespace velmora::app::settings_view
