// The toolbar's four groups of buttons: notes, editing, view and data.
// Each button reports its command; nothing here changes the application.
#include "ui/panels/toolbar.hpp"

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/fonts/icons.hpp"

using velmora::i18n::Text;

namespace velmora::ui::toolbar {

namespace {
using app::Act;
using icons::Icon;

// One button of the row.
struct Button {
    icons::ToolIcon icon;
    std::string_view caption;
    std::string_view tip;  // the hover text; empty: none
    bool enabled = true;
    bool selected = false;
};

// Draws the button on the row; `command` becomes the chosen one on a click.
void button(const Button& b, app::Command command, std::optional<app::Command>& chosen, bool first = false) {
    if (!first) ImGui::SameLine();
    const auto r = icons::tool_button(b.icon, b.caption, b.enabled, b.selected);
    if (r.hovered && !b.tip.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(b.tip.size()), b.tip.data());
    if (r.clicked) chosen = command;
}

void separator() {
    ImGui::SameLine();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 3, p.y + 4), ImVec2(p.x + 3, p.y + 34),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(7, 38));
}

std::string_view theme_name(const i18n::Table& t, config::ThemeChoice c) {
    switch (c) {
        case config::ThemeChoice::Light: return t[Text::ThemeLight];
        case config::ThemeChoice::Dark: return t[Text::ThemeDark];
        case config::ThemeChoice::System: break;
    }
    return t[Text::ThemeSystem];
}

// A button with a drop-down menu anchored below it.
template <class Menu>
void menu_button(const Button& b, const char* popup, Menu&& menu, std::optional<app::Command>& chosen) {
    ImGui::SameLine();
    const auto r = icons::tool_button(b.icon, b.caption, b.enabled, b.selected);
    if (r.hovered && !b.tip.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(b.tip.size()), b.tip.data());
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (r.clicked) ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(below);
    if (!ImGui::BeginPopup(popup)) return;
    if (auto c = menu()) chosen = c;
    ImGui::EndPopup();
}

void notes_group(const i18n::Table& t, std::optional<app::Command>& chosen) {
    button({Icon::Explorer, t[Text::Explorer], t[Text::OpenNotesFolderTip]}, Act::OpenNotesFolder, chosen, true);
    button({Icon::Refresh, t[Text::Refresh], "F5"}, Act::Refresh, chosen);
    button({Icon::New, t[Text::New], "Ctrl+N"}, Act::NewNote, chosen);
    button({Icon::NewFolder, t[Text::NewFolder], {}}, Act::NewFolder, chosen);
}

void editing_group(const ToolbarView& v, std::optional<app::Command>& chosen) {
    const auto& t = *v.texts;
    button({Icon::Edit, t[Text::Edit], "Ctrl+E", v.note_open && !v.editing}, Act::Edit, chosen);
    button({Icon::Save, t[Text::Save], "Ctrl+S", v.editing}, Act::Save, chosen);
    button({Icon::Cancel, t[Text::Cancel], {}, v.editing}, Act::Cancel, chosen);
    button({Icon::Insert, "----", t[Text::InsertDashRule], v.editing}, Act::InsertDashes, chosen);
    button({"═", "====", t[Text::InsertDoubleRule], v.editing}, Act::InsertEquals, chosen);
}

void view_group(const ToolbarView& v, std::optional<app::Command>& chosen) {
    const auto& t = *v.texts;
    button({Icon::Copy, t[Text::Copy], t[Text::CopySelectionTip], v.can_copy}, Act::Copy, chosen);
    button({"A▲", t[Text::ZoomIn], "Ctrl +"}, Act::ZoomIn, chosen);
    button({"A▼", t[Text::ZoomOut], "Ctrl -"}, Act::ZoomOut, chosen);
    button({Icon::Wrap, t[Text::Wrap], {}, true, v.word_wrap}, Act::ToggleWrap, chosen);
}

void data_group(const ToolbarView& v, std::optional<app::Command>& chosen) {
    const auto& t = *v.texts;
    button({Icon::Backup, t[Text::Backup], t[Text::BackUpNow]}, Act::Backup, chosen);
    menu_button({Icon::Restore, t[Text::Restore], {}}, "##restore-menu", [&] { return restore_menu(t); }, chosen);
    if (v.open_conflicts > 0) {
        const std::string caption =
            std::string(t[Text::ConflictsButton]) + " (" + std::to_string(v.open_conflicts) + ")";
        button({Icon::Warning, caption, {}}, Act::ResolveConflicts, chosen);
    }
    button({Icon::Language, t[Text::LanguageToggle], {}}, Act::SwitchLanguage, chosen);
    menu_button({Icon::Theme, t[Text::Theme], theme_name(t, v.theme)}, "##theme-menu", [&] { return theme_menu(v); },
                chosen);
    button({Icon::Settings, t[Text::Settings], {}}, Act::OpenSettings, chosen);
    button({Icon::About, t[Text::About], {}}, Act::OpenAbout, chosen);
}

}  // namespace

std::optional<app::Command> toolbar(const ToolbarView& view) {
    std::optional<app::Command> chosen;
    notes_group(*view.texts, chosen);
    separator();
    editing_group(view, chosen);
    separator();
    view_group(view, chosen);
    separator();
    data_group(view, chosen);
    return chosen;
}

}  // namespace velmora::ui::toolbar
