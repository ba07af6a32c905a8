// The Restore and Theme drop-down menus of the toolbar, and the native
// pickers: each runs on a job of its own while the window keeps drawing;
// its answer (bg::Picked) starts the restore or import job, or fills the
// Settings window's notes folder.
#include <imgui.h>

#include "app/velm_app.hpp"
#include "backup/inspect.hpp"
#include "legacy/scan.hpp"
#include "platform/opener.hpp"
#include "platform/picker.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::app {

// Must be called while the popup is being built, since CloseCurrentPopup acts on that popup. The
// two pickers answer later, through take_pick.
void VelmApp::restore_menu_ui() {
    const auto& t = tr();
    if (ImGui::MenuItem(std::string(t[Text::RestoreFromBackupMenu]).c_str())) {
        ImGui::CloseCurrentPopup();
        pick_restore();
    }
    if (ImGui::MenuItem(std::string(t[Text::ImportLegacyMenu]).c_str())) {
        ImGui::CloseCurrentPopup();
        pick_legacy_import();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(std::string(t[Text::OpenBackupsFolder]).c_str())) {
        ImGui::CloseCurrentPopup();
        (void)platform::open_path(paths.backups_dir);
    }
}

// The shared path of the three pick methods. The dialog runs inside the job, and the purpose
// travels with its result so that take_pick knows what the answer is for.
void VelmApp::start_picker(bg::PickFor purpose, std::function<platform::PickResult()> run) {
    // One picker at a time: a request made while one is open is dropped, not queued. The flag is
    // set before the job is spawned and cleared in take_pick.
    if (picker_open) return;
    picker_open = true;
    spawn_bg([purpose, run = std::move(run)] { return BgMsg(bg::Picked{purpose, run()}); });
}

platform::ParentWindow VelmApp::picker_parent() const {
    // Without a ctx the dialog simply gets no parent window.
    return ctx ? ctx->native_window() : std::nullopt;
}

void VelmApp::pick_restore() {
    std::string title(tr()[Text::RestoreTitle]);
    auto start = paths.backups_dir;
    // picker_parent() is evaluated here, when the lambda is made, not in the job. The job works on
    // its own copies of the title, folder and parent and does not reach into the application.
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
    // Cleared before any of the early returns, so that a failed or cancelled pick does not block
    // the next one.
    picker_open = false;
    const auto& t = tr();
    // A chosen folder goes only into settings_copy, not into the live settings, and is dropped if
    // that copy no longer exists when the answer arrives.
    if (picked.purpose == bg::PickFor::NotesFolder) {
        // A failing or cancelled folder picker changes nothing.
        if (picked.result.ok() && *picked.result && settings_copy)
            settings_copy->settings.notes_dir = (*picked.result)->string();
        return;
    }
    if (!picked.result.ok()) return show_error(picked.result.error().full());
    // A result can be ok and still empty, when the user cancelled; that ends quietly, while a
    // failure above is shown.
    if (!*picked.result) return;
    // The first star opens the result and the second the optional inside it; the two checks above
    // make both valid.
    auto chosen = **picked.result;
    // Copied so that the job keeps the folder that was current when it started.
    auto notes = paths.notes_dir;
    if (picked.purpose == bg::PickFor::RestoreBackup) {
        jobs.set_busy(std::string(t[Text::RestoreTitle]) + "…");
        spawn_bg([chosen, notes] { return BgMsg(bg::RestoreInspected{backup::inspect_backup(chosen, notes)}); });
    } else {
        jobs.set_busy(std::string(t[Text::ImportLegacyTitle]) + "…");
        spawn_bg([chosen, notes] { return BgMsg(bg::LegacyScanned{legacy::scan(chosen, notes)}); });
    }
}

void VelmApp::theme_menu_ui() {
    const auto& t = tr();
    // Passes both ends of the text because a string view need not be zero-terminated.
    ImGui::TextUnformatted(t[Text::ColourSchemeLabel].data(), t[Text::ColourSchemeLabel].data() + t[Text::ColourSchemeLabel].size());
    const std::pair<config::ColorScheme, Text> schemes[] = {{config::ColorScheme::Blue, Text::SchemeLightBlue},
        {config::ColorScheme::Red, Text::SchemeLightRed}, {config::ColorScheme::Gray, Text::SchemeLightGrey}};
    for (auto [scheme, text] : schemes) {
        auto rgb = ui::theme::palette(static_cast<std::uint8_t>(scheme)).accent_light;
        // Saved before Selectable moves the cursor on, since the coloured square belongs at the
        // start of this row.
        ImVec2 pos = ImGui::GetCursorScreenPos();
        // The three leading spaces leave room for the square, and the hidden suffix gives each
        // scheme an ID of its own.
        std::string label = "   " + std::string(t[text]) + "##scheme" + std::to_string(static_cast<int>(text));
        if (ImGui::Selectable(label.c_str(), settings.color_scheme == scheme)) {
            set_color_scheme(scheme);
            ImGui::CloseCurrentPopup();
        }
        // Drawn after the row so that the square lies on top of its highlight. It shows the
        // scheme's light accent even when a dark theme is chosen.
        ImGui::GetWindowDrawList()->AddText(pos, IM_COL32(rgb.r, rgb.g, rgb.b, 255), "■");
    }
    ImGui::Separator();
    const std::pair<config::ThemeChoice, Text> themes[] = {{config::ThemeChoice::Light, Text::ThemeLight},
        {config::ThemeChoice::Dark, Text::ThemeDark}, {config::ThemeChoice::System, Text::ThemeSystem}};
    for (auto [choice, text] : themes) {
        // Compares with the stored choice, so System stays marked as System whichever look it
        // leads to.
        if (ImGui::Selectable(std::string(t[text]).c_str(), settings.theme == choice)) {
            set_theme(choice);
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace velmora::app
