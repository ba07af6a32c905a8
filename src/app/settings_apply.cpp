/*
 * Puts an edited copy of the settings in force, at once or after the open note's unsaved edits
 * have been dealt with. press_ok either applies the copy or opens the dialog and marks the copy as
 * waiting; finish_waiting_ok picks up a waiting copy later. Both end in apply_settings_copy, which
 * closes the open note when the folder changes, so the check for unsaved edits has to come before
 * it.
 */
#include "app/settings_apply.hpp"

#include <filesystem>
#include <system_error>

#include "app/velm_app.hpp"

using velmora::i18n::Text;

namespace velmora::app::settings_view {

namespace fs = std::filesystem;

void apply_settings_copy(VelmApp& app, config::Settings next) {
    limit_settings(next);
    if (auto folder = folder_to_create(next.notes_dir, app.settings.notes_dir)) {
        std::error_code ec;
        fs::create_directories(fs::path(*folder), ec);
        // The second test catches a path that is no folder although no error was reported; ENOTDIR
        // then supplies the reason.
        if (ec || !fs::is_directory(fs::path(*folder))) {
            std::string why = ec ? ec.message() : std::generic_category().message(ENOTDIR);
            const auto& t = app.tr();
            app.dialog.show(dialogs::kind::Message{std::string(t[Text::Error]),
                                                    cannot_use_folder_text(app.settings.language, *folder, why)});
            // Going back to the folder in use lets the other settings still take effect.
            next.notes_dir = app.settings.notes_dir;
        }
    }
    // Kept whole, since the comparisons below need the values from before the merge.
    const config::Settings old = app.settings;
    app.settings = merged_for_apply(std::move(next), old);
    if (app.settings.theme != old.theme && app.ctx) app.set_theme(app.settings.theme);
    if (app.settings.color_scheme != old.color_scheme) app.set_color_scheme(app.settings.color_scheme);
    app.save_settings();

    if (notes_folder_changes(app.settings.notes_dir, old.notes_dir)) {
        // The paths come first: the manager is opened from them.
        app.paths.apply_settings(app.settings);
        app.document.close();
        app.manager = VelmApp::open_manager(app.paths, app.io_lock);
        app.send_worker(sync::worker::command::UpdateSettings{app.sync_config()});
        app.open_startup_note();
        // The new folder is taken up as a start takes up its folder: what a
        // crash left there is dealt with first, then the watcher starts
        // (when one was running) and the tree is read.
        const bool watch = app.watcher.has_value();
        // Must follow the line that reads `watch`, which would otherwise be false every time.
        app.watcher.reset();
        app.start_folder_jobs(watch);
        app.set_status(std::string(app.tr()[Text::NotesFolderChangedNotice]));
    } else {
        app.send_worker(sync::worker::command::UpdateSettings{app.sync_config()});
    }
}

OkResult press_ok(VelmApp& app, SettingsCopy& copy) {
    if (notes_folder_changes(copy.settings.notes_dir, app.settings.notes_dir) && app.document.doc() && app.document.doc()->dirty) {
        app.dialog.show(dialogs::kind::UnsavedChanges{pending::CloseNote{}});
        copy.apply_after_note_closed = true;
        return OkResult::AskedFirst;
    }
    apply_settings_copy(app, copy.settings);
    return OkResult::Applied;
}

bool finish_waiting_ok(VelmApp& app, SettingsCopy& copy) {
    copy.apply_after_note_closed = false;
    // A note that is still open but has no unsaved edits does not hold the copy back.
    if (app.document.doc() && app.document.doc()->dirty) return false;
    apply_settings_copy(app, copy.settings);
    return true;
}

}  // namespace velmora::app::settings_view
