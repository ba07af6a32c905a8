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

namespace velmora::app {

void VelmApp::restore_menu_ui() {
    const auto& t = tr();
    if (ImGui::MenuItem(std::string(t[14]).c_str())) {
        ImGui::CloseCurrentPopup();
        pick_restore();
    }
    if (ImGui::MenuItem(std::string(t[19]).c_str())) {
        ImGui::CloseCurrentPopup();
        pick_legacy_import();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(std::string(t[18]).c_str())) {
        ImGui::CloseCurrentPopup();
        (void)platform::open_path(paths.backups_dir);
    }
}

void VelmApp::pick_restore() {
    const auto& t = tr();
    auto picked = platform::pick_file(std::string(t[92]), platform::FileFilter{"ZIP", "zip"}, paths.backups_dir);
    if (!picked.ok()) return show_error(picked.error().full());
    if (!*picked) return;
    busy = std::string(t[92]) + "…";
    auto zip = **picked;
    auto notes = paths.notes_dir;
    spawn_bg([zip, notes] { return BgMsg(bg::RestoreInspected{backup::inspect_backup(zip, notes)}); });
}

void VelmApp::pick_legacy_import() {
    const auto& t = tr();
    auto picked = platform::pick_folder(std::string(t[102]), std::nullopt);
    if (!picked.ok()) return show_error(picked.error().full());
    if (!*picked) return;
    busy = std::string(t[101]) + "…";
    auto folder = **picked;
    auto notes = paths.notes_dir;
    spawn_bg([folder, notes] { return BgMsg(bg::LegacyScanned{legacy::scan(folder, notes)}); });
}

void VelmApp::theme_menu_ui() {
    const auto& t = tr();
    ImGui::TextUnformatted(t[230].data(), t[230].data() + t[230].size());
    const std::pair<config::ColorScheme, std::size_t> schemes[] = {
        {config::ColorScheme::Blue, 231}, {config::ColorScheme::Red, 232}, {config::ColorScheme::Gray, 233}};
    for (auto [scheme, text] : schemes) {
        auto rgb = ui::theme::palette(static_cast<std::uint8_t>(scheme)).accent_light;
        ImVec2 pos = ImGui::GetCursorScreenPos();
        std::string label = "   " + std::string(t[text]) + "##scheme" + std::to_string(text);
        if (ImGui::Selectable(label.c_str(), settings.color_scheme == scheme)) {
            set_color_scheme(scheme);
            ImGui::CloseCurrentPopup();
        }
        ImGui::GetWindowDrawList()->AddText(pos, IM_COL32(rgb.r, rgb.g, rgb.b, 255), "■");
    }
    ImGui::Separator();
    const std::pair<config::ThemeChoice, std::size_t> themes[] = {
        {config::ThemeChoice::Light, 177}, {config::ThemeChoice::Dark, 178}, {config::ThemeChoice::System, 176}};
    for (auto [choice, text] : themes) {
        if (ImGui::Selectable(std::string(t[text]).c_str(), settings.theme == choice)) {
            set_theme(choice);
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace velmora::app
