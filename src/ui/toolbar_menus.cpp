// The Restore and Theme drop-down menus of the toolbar, and the two
// picker-and-job operations of the Restore menu. A picker blocks the frame
// until the user closes it; the job starts in that same frame.
#include <imgui.h>

#include "app/velm_app.hpp"
#include "backup/inspect.hpp"
#include "legacy/scan.hpp"
#include "platform/opener.hpp"
#include "platform/picker.hpp"
#include "ui/theme.hpp"

using velmora::i18n::Text;

namespace velmora::app {

// Each entry asks for the popup to close before it acts, because a picker holds up the rest of the
// frame.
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

// Ends in one of three ways: a picker error is shown, a picker closed without a choice returns
// quietly, and a chosen file starts the inspection in the background. The outcome comes back as a
// `bg::RestoreInspected` message.
void VelmApp::pick_restore() {
    const auto& t = tr();
    auto picked = platform::pick_file(std::string(t[Text::RestoreTitle]), platform::FileFilter{"ZIP", "zip"}, paths.backups_dir);
    if (!picked.ok()) return show_error(picked.error().full());
    // The result has two layers: the outer one tells of failure, the inner one is empty when
    // nothing was chosen. Hence the double dereference below.
    if (!*picked) return;
    // Set only after both early returns, so that a cancelled picker does not leave the application
    // marked busy.
    busy = std::string(t[Text::RestoreTitle]) + "…";
    auto zip = **picked;
    auto notes = paths.notes_dir;
    // The lambda captures copies of both paths, so the job does not read the application's own
    // members while frames go on.
    spawn_bg([zip, notes] { return BgMsg(bg::RestoreInspected{backup::inspect_backup(zip, notes)}); });
}

// Takes the same steps as `pick_restore`, but picks a folder, suggests no starting place and
// delivers `bg::LegacyScanned`.
void VelmApp::pick_legacy_import() {
    const auto& t = tr();
    auto picked = platform::pick_folder(std::string(t[Text::ImportChooseFolder]), std::nullopt);
    if (!picked.ok()) return show_error(picked.error().full());
    if (!*picked) return;
    busy = std::string(t[Text::ImportLegacyTitle]) + "…";
    auto folder = **picked;
    auto notes = paths.notes_dir;
    spawn_bg([folder, notes] { return BgMsg(bg::LegacyScanned{legacy::scan(folder, notes)}); });
}

void VelmApp::theme_menu_ui() {
    const auto& t = tr();
    ImGui::TextUnformatted(t[Text::ColourSchemeLabel].data(), t[Text::ColourSchemeLabel].data() + t[Text::ColourSchemeLabel].size());
    const std::pair<config::ColorScheme, Text> schemes[] = {{config::ColorScheme::Blue, Text::SchemeLightBlue},
        {config::ColorScheme::Red, Text::SchemeLightRed}, {config::ColorScheme::Gray, Text::SchemeLightGrey}};
    for (auto [scheme, text] : schemes) {
        // The palette is looked up by the enum's numeric value, so renumbering `ColorScheme` would
        // change the colour shown here.
        auto rgb = ui::theme::palette(static_cast<std::uint8_t>(scheme)).accent_light;
        // Taken before the row is submitted, because `Selectable` moves the cursor on.
        ImVec2 pos = ImGui::GetCursorScreenPos();
        // The leading spaces leave room for the coloured square. ImGui does not show what follows
        // "##", but it counts towards the row's id.
        std::string label = "   " + std::string(t[text]) + "##scheme" + std::to_string(static_cast<int>(text));
        if (ImGui::Selectable(label.c_str(), settings.color_scheme == scheme)) {
            set_color_scheme(scheme);
            ImGui::CloseCurrentPopup();
        }
        // Drawn after the row, so that the square lies over the row's highlight.
        ImGui::GetWindowDrawList()->AddText(pos, IM_COL32(rgb.r, rgb.g, rgb.b, 255), "■");
    }
    ImGui::Separator();
    const std::pair<config::ThemeChoice, Text> themes[] = {{config::ThemeChoice::Light, Text::ThemeLight},
        {config::ThemeChoice::Dark, Text::ThemeDark}, {config::ThemeChoice::System, Text::ThemeSystem}};
    for (auto [choice, text] : themes) {
        if (ImGui::Selectable(std::string(t[text]).c_str(), settings.theme == choice)) {
            set_theme(choice);
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace velmora::app
