// The native pickers: each runs on a job of its own while the window keeps
// drawing, one at a time; its answer (bg::Picked) starts the restore or
// import job, or fills the Settings window's notes folder. And the update
// check, another job whose answer the About window shows.
#include "app/velm_app.hpp"
#include "backup/inspect.hpp"
#include "legacy/scan.hpp"
#include "platform/picker.hpp"

using velmora::i18n::Text;

namespace velmora::app {

void VelmApp::start_picker(bg::PickFor purpose, std::function<platform::PickResult()> run) {
    if (picker_open) return;
    picker_open = true;
    spawn_bg([purpose, run = std::move(run)] { return BgMsg(bg::Picked{purpose, run()}); });
}

platform::ParentWindow VelmApp::picker_parent() const {
    return ctx ? ctx->native_window() : std::nullopt;
}

void VelmApp::pick_restore() {
    std::string title(tr()[Text::RestoreTitle]);
    auto start = paths.backups_dir;
    start_picker(bg::PickFor::RestoreBackup, [title, start, parent = picker_parent()] {
        return platform::pick_file(title, platform::FileFilter{"ZIP", "zip"}, start, parent);
    });
}

void VelmApp::pick_legacy_import() {
    std::string title(tr()[Text::ImportChooseFolder]);
    start_picker(bg::PickFor::LegacyImport,
                 [title, parent = picker_parent()] { return platform::pick_folder(title, std::nullopt, parent); });
}

void VelmApp::pick_notes_folder(std::optional<std::filesystem::path> start) {
    std::string title(tr()[Text::NotepadFolderSection]);
    start_picker(bg::PickFor::NotesFolder,
                 [title, start, parent = picker_parent()] { return platform::pick_folder(title, start, parent); });
}

void VelmApp::take_pick(bg::Picked& picked) {
    picker_open = false;
    const auto& t = tr();
    if (picked.purpose == bg::PickFor::NotesFolder) {
        // A failing or cancelled folder picker changes nothing; only a
        // missing one is told, or Browse… would seem to do nothing at all.
        if (picked.result.ok() && *picked.result && settings_copy)
            settings_copy->settings.notes_dir = (*picked.result)->string();
        if (!picked.result.ok() && picked.result.error().is(platform::PickerFailure::NotInstalled))
            show_failure(picked.result.error(), "");
        return;
    }
    if (!picked.result.ok()) return show_failure(picked.result.error(), "");
    if (!*picked.result) return;
    auto chosen = **picked.result;
    auto notes = paths.notes_dir;
    if (picked.purpose == bg::PickFor::RestoreBackup) {
        jobs.set_busy(std::string(t[Text::RestoreTitle]) + "…");
        spawn_bg([chosen, notes] { return BgMsg(bg::RestoreInspected{backup::inspect_backup(chosen, notes), chosen}); });
    } else {
        jobs.set_busy(std::string(t[Text::ImportLegacyTitle]) + "…");
        spawn_bg([chosen, notes] { return BgMsg(bg::LegacyScanned{legacy::scan(chosen, notes), chosen}); });
    }
}

void VelmApp::start_update_check() {
    update = update_state::Checking{};
    spawn_bg([endpoint = options_.update_endpoint] { return BgMsg(bg::UpdateChecked{update::fetch_latest(endpoint)}); });
}

}  // namespace velmora::app
