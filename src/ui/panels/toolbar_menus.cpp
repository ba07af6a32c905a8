// The Restore and Theme drop-down menus of the toolbar. Choosing an entry
// closes the menu and reports its command.
#include <imgui.h>

#include <string>
#include <utility>

#include "ui/panels/toolbar.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::ui::toolbar {

namespace {
bool entry(std::string_view label) {
    if (!ImGui::MenuItem(std::string(label).c_str())) return false;
    ImGui::CloseCurrentPopup();
    return true;
}
}  // namespace

std::optional<app::Command> restore_menu(const i18n::Table& t) {
    std::optional<app::Command> chosen;
    if (entry(t[Text::RestoreFromBackupMenu])) chosen = app::Act::RestoreFromBackup;
    if (entry(t[Text::ImportLegacyMenu])) chosen = app::Act::ImportLegacy;
    ImGui::Separator();
    if (entry(t[Text::OpenBackupsFolder])) chosen = app::Act::OpenBackupsFolder;
    return chosen;
}

std::optional<app::Command> theme_menu(const ToolbarView& view) {
    const auto& t = *view.texts;
    std::optional<app::Command> chosen;
    ImGui::TextUnformatted(t[Text::ColourSchemeLabel].data(),
                           t[Text::ColourSchemeLabel].data() + t[Text::ColourSchemeLabel].size());
    const std::pair<config::ColorScheme, Text> schemes[] = {{config::ColorScheme::Blue, Text::SchemeLightBlue},
        {config::ColorScheme::Red, Text::SchemeLightRed}, {config::ColorScheme::Gray, Text::SchemeLightGrey}};
    for (auto [scheme, text] : schemes) {
        auto rgb = theme::palette(scheme).accent_light;
        ImVec2 pos = ImGui::GetCursorScreenPos();
        std::string label = "   " + std::string(t[text]) + "##scheme" + std::to_string(static_cast<int>(text));
        if (ImGui::Selectable(label.c_str(), view.color_scheme == scheme)) {
            chosen = app::SetColorScheme{scheme};
            ImGui::CloseCurrentPopup();
        }
        ImGui::GetWindowDrawList()->AddText(pos, IM_COL32(rgb.r, rgb.g, rgb.b, 255), "■");
    }
    ImGui::Separator();
    const std::pair<config::ThemeChoice, Text> themes[] = {{config::ThemeChoice::Light, Text::ThemeLight},
        {config::ThemeChoice::Dark, Text::ThemeDark}, {config::ThemeChoice::System, Text::ThemeSystem}};
    for (auto [choice, text] : themes) {
        if (ImGui::Selectable(std::string(t[text]).c_str(), view.theme == choice)) {
            chosen = app::SetTheme{choice};
            ImGui::CloseCurrentPopup();
        }
    }
    return chosen;
}

}  // namespace velmora::ui::toolbar
