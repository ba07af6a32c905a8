/*
 * Turns a pressed dialog button into work on the application. The function answer picks the
 * handler by the kind of dialog, and the handlers call the notes manager, the open document or the
 * sync worker. Restoring and importing mark the application busy, copy what they need and run in a
 * background job, which is handed the shared io_lock and reports back with a BgMsg. The result of
 * answer tells whether the dialog may close, not whether the action worked; a failed create or
 * rename is shown through the application.
 */
#include "app/dialog_answers.hpp"

#include <cstdio>

#include "utils/overloaded.hpp"
#include "utils/unicode.hpp"

#include "app/name_refusal.hpp"
#include "app/velm_app.hpp"
#include "backup/restore.hpp"
#include "backup/restore_space.hpp"
#include "i18n/fmt.hpp"
#include "legacy/import.hpp"
#include "notes/names.hpp"
#include "utils/trim.hpp"

using velmora::i18n::Text;

namespace velmora::app::dialogs {

namespace {
using utils::Overloaded;

using utils::trim_space;

bool is_file(const std::filesystem::path& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a file does not count as a file. With the
    // error code, a missing path gives false instead of an exception.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
}

// The folder on disk that holds the items of `parent` (none: the notes folder).
std::filesystem::path folder_of(const app::VelmApp& app, const std::optional<RelPath>& parent) {
    return parent ? parent->to_fs(app.paths.notes_dir) : app.paths.notes_dir;
}

// Saves the open note first when it lies within `path` and has edits.
void save_if_inside(VelmApp& app, const RelPath& path) {
    const OpenDoc* doc = app.document.doc();
    if (doc && doc->path.is_within(path) && doc->dirty) (void)app.save_current(false);
}
}  // namespace

std::string size_label(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    // For example, 1536 bytes give "1.5 KB", and 1048576 bytes are 1024 KB and so become "1.0 MB".
    // GB is the largest unit: 2048 GB stays in GB.
    double x = static_cast<double>(bytes) / 1024.0;
    const char* unit = "KB";
    if (x >= 1024) {
        x /= 1024;
        unit = "MB";
    }
    if (x >= 1024) {
        x /= 1024;
        unit = "GB";
    }
    // Even the largest 64-bit count, "17179869184.0 GB", fits well within the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", x, unit);
    return buf;
}

bool delete_enabled(config::DeleteProtection mode, const RelPath& path, std::string_view typed) {
    if (mode != config::DeleteProtection::TypeName) return true;
    // The typed side alone is trimmed, and case counts: "notes" does not match "Notes".
    return trim_space(typed) == path.file_name();
}

std::string move_row_label(const RelPath& folder) {
    std::string indent;
    // A folder of depth 2 is indented by eight spaces.
    for (std::size_t i = 0; i < folder.depth(); ++i) indent += "    ";
    return indent + "🗀 " + std::string(folder.file_name());
}

bool answer_name_prompt(VelmApp& app, const kind::NamePrompt& d) {
    std::string name(trim_space(d.text));
    // Text made up of spaces counts as empty too, and the prompt stays open for another try.
    if (name.empty()) return false;
    // The handlers return nothing, so `return app.show_error(...)` leaves just the handler: after
    // a refused name or a failed operation this function still returns true and the prompt closes.
    std::visit(Overloaded{
                   [&](const target::NewNote& t) {
                       // The check is made on the result of new_note_name, not on the typed text,
                       // and before create_note, so a refused name creates nothing.
                       if (auto no = app::name_refusal(app.tr(), folder_of(app, t.parent),
                                                       notes::manager::new_note_name(name)))
                           return app.show_error(*no);
                       auto made = app.manager.create_note(t.parent, name);
                       if (!made.ok())
                           return app.show_failure(made.error(), name, notes::manager::new_note_name(name));
                       app.after_local_change();
                       // The new note has to be loaded before editing begins, or editing would
                       // start with whatever was open before.
                       app.load_file(*made);
                       app.begin_edit();
                       app.set_status(std::string(app.tr()[Text::Created]));
                   },
                   [&](const target::NewFolder& t) {
                       if (auto no = app::name_refusal(app.tr(), folder_of(app, t.parent), utils::trim_unicode_space(name)))
                           return app.show_error(*no);
                       auto made = app.manager.create_folder(t.parent, name);
                       if (!made.ok()) return app.show_failure(made.error(), name);
                       app.after_local_change();
                       app.set_status(std::string(app.tr()[Text::Created]));
                   },
                   [&](const target::Rename& t) {
                       // Edits are written while the file still has its old path; after the rename
                       // that path no longer leads to it.
                       save_if_inside(app, t.path);
                       // A file's typed name goes through restore_txt together with its present
                       // name, while a folder's is used as typed. The test has to run before the
                       // rename, while the old path still exists.
                       std::string new_name = is_file(t.path.to_fs(app.paths.notes_dir))
                                                  ? notes::paths::restore_txt(t.path.file_name(), name)
                                                  : name;
                       if (auto no = app::name_refusal(app.tr(), folder_of(app, t.path.parent()),
                                                       utils::trim_unicode_space(new_name),
                                                       t.path.file_name()))
                           return app.show_error(*no);
                       auto renamed = app.manager.rename(t.path, new_name);
                       if (!renamed.ok()) return app.show_failure(renamed.error(), t.path.str(), new_name);
                       // The open note may be the renamed item or lie inside the renamed folder,
                       // so its path has to follow; otherwise it would still name the old place.
                       app.rebase_open_path(t.path, *renamed);
                       app.after_local_change();
                       app.set_status(std::string(app.tr()[Text::Renamed]));
                   },
               },
               d.target);
    return true;
}

void answer_move(VelmApp& app, const kind::MoveTo& d) {
    std::optional<RelPath> target;
    // With no selection, or an index outside the list, `target` stays empty, which stands for the
    // top of the notes folder.
    if (d.selected && *d.selected < d.targets.size()) target = d.targets[*d.selected];
    app.move_item(d.source, target);
}

void answer_delete(VelmApp& app, const kind::ConfirmDelete& d) {
    // The rule that enables the button is applied again here, so a Confirm that comes with the
    // wrong name deletes nothing.
    if (!delete_enabled(app.settings.delete_protection, d.path, d.typed)) return;
    app.delete_path(d.path);
}

void answer_unsaved(VelmApp& app, const kind::UnsavedChanges& d, UnsavedAnswer a) {
    switch (a) {
        case UnsavedAnswer::Save:
            // When the save fails, the pending action does not run, so it cannot close or replace
            // a note whose edits are not yet on disk.
            if (app.save_current(false)) app.run_pending(d.pending);
            break;
        case UnsavedAnswer::DontSave:
            // The edits are dropped: the note shows what is on disk again
            // before the pending action runs (a move keeps it open).
            if (app.document.doc()) app.revert_edit();
            app.run_pending(d.pending);
            break;
        case UnsavedAnswer::Cancel: break;
    }
}

void answer_disk_changed(VelmApp& app, DiskChangedAnswer a) {
    switch (a) {
        // This is the one save here that passes true: the user has chosen to overwrite the version
        // on disk.
        case DiskChangedAnswer::Overwrite: (void)app.save_current(true); break;
        case DiskChangedAnswer::SaveAsCopy: app.save_as_copy(); break;
        case DiskChangedAnswer::Reload: app.revert_edit(); break;
        case DiskChangedAnswer::Cancel: break;
    }
}

void answer_edit_anyway(VelmApp& app) {
    if (!app.document.doc()) return;
    // The permission is set on the open document, not in the settings, so it belongs to this
    // document alone.
    app.document.doc()->edit_anyway = true;
    app.document.doc()->editing = true;
    app.document.request_focus();
}

std::optional<std::string> restore_refusal(const backup::BackupPreview& preview, bool overwrite,
                                           const i18n::Table& t) {
    const auto shortfall = backup::space_shortfall(preview, overwrite);
    if (!shortfall) return std::nullopt;
    return no_room_text(*shortfall, t);
}

std::string no_room_text(const backup::SpaceShortfall& shortfall, const i18n::Table& t) {
    return i18n::fmt(t[Text::RestoreNoSpace], {{"n", size_label(shortfall.needed)}, {"f", size_label(shortfall.free)}});
}

std::optional<backup::SpaceShortfall> room_lacking(const Error& error, const backup::BackupPreview& preview,
                                                   const std::filesystem::path& notes_dir, bool overwrite) {
    // Other errors give none, and so does a volume that cannot be measured; the caller then has
    // just the restore's own error to show.
    if (!error.is(backup::RestoreFailure::NoRoom)) return std::nullopt;
    auto space = backup::volume_space(notes_dir);
    if (!space) return std::nullopt;
    return backup::space_shortfall(preview, overwrite, *space);
}

void answer_restore(VelmApp& app, const kind::RestoreBackup& d) {
    // The refusal comes before set_busy, so the application is not left busy with no job to end
    // it.
    if (restore_refusal(d.preview, d.overwrite, app.tr())) return;
    app.jobs.set_busy(std::string(app.tr()[Text::RestoreTitle]) + "…");
    // The job can outlast `d`, so it gets its own copies of the preview, the paths and the lock
    // handle, and no reference to the application.
    auto preview = d.preview;
    auto notes = app.paths.notes_dir;
    auto backups = app.paths.backups_dir;
    bool overwrite = d.overwrite;
    auto lock = app.io_lock;
    app.spawn_bg([preview = std::move(preview), notes, backups, overwrite, lock] {
        auto report = backup::restore_backup(preview, notes, backups, overwrite, *lock);
        // This has to be worked out before the next line moves `report` away. It runs in the job
        // right after the failure, so the free space it measures is current.
        auto lacking = report.ok() ? std::nullopt : room_lacking(report.error(), preview, notes, overwrite);
        return BgMsg(bg::RestoreDone{std::move(report), lacking});
    });
}

void answer_import(VelmApp& app, const kind::ImportLegacy& d, bool sync_connected) {
    if (d.import_settings && d.scan.config) {
        const auto& c = *d.scan.config;
        // The size is held between 8 and 72: an imported 4 becomes 8, and 100 becomes 72. A value
        // missing from the old configuration leaves the present setting alone.
        if (c.font_size) app.settings.font_size = std::min(72.0f, std::max(8.0f, static_cast<float>(*c.font_size)));
        if (c.language) app.settings.language = *c.language;
        // The history is walked from its last entry to its first, so the list's first entry is the
        // last one pushed.
        for (auto it = c.search_history.rbegin(); it != c.search_history.rend(); ++it)
            app.settings.push_search_history(*it);
        // The settings are changed here and not in the job, so they stay changed whatever becomes
        // of the notes' import.
        app.settings_dirty = true;
    }
    // Without a sync connection the notes are still imported; the flag travels with the job's
    // result, where it tells whether to upload them.
    bool upload = d.upload && sync_connected;
    app.jobs.set_busy(std::string(app.tr()[Text::ImportLegacyTitle]) + "…");
    auto scan = d.scan;
    auto notes = app.paths.notes_dir;
    auto lock = app.io_lock;
    app.spawn_bg([scan = std::move(scan), notes, upload, lock] {
        return BgMsg(bg::LegacyImported{legacy::apply(scan, notes, *lock), upload});
    });
}

void answer_sign_out(VelmApp& app, const kind::SignOut& d) {
    app.send_worker(sync::worker::command::SignOut{d.revoke});
}

void answer_allow_mass_delete(VelmApp& app) { app.send_worker(sync::worker::command::AllowDeletionAndSync{}); }

namespace {
// A dialog with one action besides Cancel: Confirm carries it out, and
// the dialog closes either way.
template <class Act>
bool on_confirm(DialogButton button, Act act) {
    if (button == DialogButton::Confirm) act();
    return true;
}
}  // namespace

bool answer(VelmApp& app, const Dialog& d, DialogButton button) {
    using B = DialogButton;
    // Each handler returns bool, as std::visit needs one common type. There is no catch-all
    // handler, so a new kind of dialog does not compile until it gets its own.
    return std::visit(
        Overloaded{
            [&](const kind::NamePrompt& k) { return button != B::Confirm || answer_name_prompt(app, k); },
            [&](const kind::MoveTo& k) { return on_confirm(button, [&] { answer_move(app, k); }); },
            [&](const kind::ConfirmDelete& k) { return on_confirm(button, [&] { answer_delete(app, k); }); },
            [&](const kind::UnsavedChanges& k) {
                // A button that does not belong to the dialog, such as Reload here, does nothing
                // and the dialog closes.
                if (button == B::Save) answer_unsaved(app, k, UnsavedAnswer::Save);
                if (button == B::DontSave) answer_unsaved(app, k, UnsavedAnswer::DontSave);
                return true;
            },
            [&](const kind::DiskChanged&) {
                if (button == B::Reload) answer_disk_changed(app, DiskChangedAnswer::Reload);
                if (button == B::SaveAsCopy) answer_disk_changed(app, DiskChangedAnswer::SaveAsCopy);
                if (button == B::Overwrite) answer_disk_changed(app, DiskChangedAnswer::Overwrite);
                return true;
            },
            [&](const kind::NonUtf8Edit&) { return on_confirm(button, [&] { answer_edit_anyway(app); }); },
            [&](const kind::Message&) { return true; },
            [&](const kind::RestoreBackup& k) { return on_confirm(button, [&] { answer_restore(app, k); }); },
            [&](const kind::ImportLegacy& k) {
                // Any state other than LocalOnly counts as connected, even one in which no sync is
                // running at the moment.
                const bool connected = app.sync_busy() != sync::status::SyncState::LocalOnly;
                if (button == B::Confirm) answer_import(app, k, connected);
                return true;
            },
            [&](const kind::SignOut& k) { return on_confirm(button, [&] { answer_sign_out(app, k); }); },
            [&](const kind::ConfirmMassDelete&) {
                return on_confirm(button, [&] { answer_allow_mass_delete(app); });
            },
        },
        d);
}

}  // namespace velmora::app::dialogs
