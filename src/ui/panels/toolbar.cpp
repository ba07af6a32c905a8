// The top bar: the toolbar (four groups of tool buttons that act at once
// on a click) and the sync indicator at the right edge.
#include <imgui.h>

#include <algorithm>

#include "app/velm_app.hpp"
#include "platform/opener.hpp"
#include "ui/widgets/edit_menu.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"
#include "ui/panels/sync_status.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
using ui::icons::Icon;
using ui::icons::tool_button;

constexpr const char* kDashes = "--------------------------------";
constexpr const char* kEquals = "================================";

void tooltip(bool hovered, std::string_view text) {
    if (hovered && !text.empty()) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

void separator() {
    ImGui::SameLine();
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 3, p.y + 4), ImVec2(p.x + 3, p.y + 34),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(7, 38));
    ImGui::SameLine();
}

std::string_view theme_name(const i18n::Table& t, config::ThemeChoice c) {
    switch (c) {
        case config::ThemeChoice::Light: return t[Text::ThemeLight];
        case config::ThemeChoice::Dark: return t[Text::ThemeDark];
        case config::ThemeChoice::System: break;
    }
    return t[Text::ThemeSystem];
}
}  // namespace

void VelmApp::top_bar_ui() {
    float w = ImGui::GetContentRegionAvail().x;
    float left = std::max(w - 170.0f, 200.0f);
    ImGui::BeginChild("##toolbar-scroll", ImVec2(left, 38), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, ImGui::GetStyle().ItemSpacing.y));
    toolbar_ui();
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::SameLine();
    sync_indicator_ui();
}

void VelmApp::toolbar_ui() {
    const auto& t = tr();
    const bool open = document.doc() != nullptr;
    const bool editing = open && document.doc()->editing;
    auto same = [] { ImGui::SameLine(); };

    auto b = tool_button(Icon::Explorer, t[Text::Explorer], true, false);
    tooltip(b.hovered, t[Text::OpenNotesFolderTip]);
    if (b.clicked) (void)platform::open_path(paths.notes_dir);
    same();
    b = tool_button(Icon::Refresh, t[Text::Refresh], true, false);
    tooltip(b.hovered, "F5");
    if (b.clicked) {
        refresh_tree();
        check_disk_changes();
    }
    same();
    b = tool_button(Icon::New, t[Text::New], true, false);
    tooltip(b.hovered, "Ctrl+N");
    if (b.clicked) {
        if (document.doc() && document.doc()->dirty)
            dialog.show(dialogs::kind::UnsavedChanges{pending::NewNote{}});
        else
            prompt_new_note(std::nullopt);
    }
    same();
    b = tool_button(Icon::NewFolder, t[Text::NewFolder], true, false);
    if (b.clicked) prompt_new_folder(std::nullopt);
    separator();

    b = tool_button(Icon::Edit, t[Text::Edit], open && !editing, false);
    tooltip(b.hovered, "Ctrl+E");
    if (b.clicked) begin_edit();
    same();
    b = tool_button(Icon::Save, t[Text::Save], editing, false);
    tooltip(b.hovered, "Ctrl+S");
    if (b.clicked) (void)save_current(false);
    same();
    b = tool_button(Icon::Cancel, t[Text::Cancel], editing, false);
    if (b.clicked) revert_edit();
    same();
    b = tool_button(Icon::Insert, "----", editing, false);
    tooltip(b.hovered, t[Text::InsertDashRule]);
    if (b.clicked) document.insert_at_caret(kDashes);
    same();
    b = tool_button("═", "====", editing, false);
    tooltip(b.hovered, t[Text::InsertDoubleRule]);
    if (b.clicked) document.insert_at_caret(kEquals);
    separator();

    std::optional<CharRange> sel;
    if (const auto& s = document.selection(); s && s->first != s->second)
        sel = CharRange{std::min(s->first, s->second), std::max(s->first, s->second)};
    b = tool_button(Icon::Copy, t[Text::Copy], open && sel.has_value(), false);
    tooltip(b.hovered, t[Text::CopySelectionTip]);
    if (b.clicked && document.doc() && sel) {
        ui::edit_menu::apply(ui::edit_menu::EditAction::Copy, document.doc()->text, sel->first, sel->second, false);
        document.restore_selection(*sel);
        set_status(std::string(t[Text::Copied]));
    }
    same();
    b = tool_button("A▲", t[Text::ZoomIn], true, false);
    tooltip(b.hovered, "Ctrl +");
    if (b.clicked) zoom_by(2);
    same();
    b = tool_button("A▼", t[Text::ZoomOut], true, false);
    tooltip(b.hovered, "Ctrl -");
    if (b.clicked) zoom_by(-2);
    same();
    b = tool_button(Icon::Wrap, t[Text::Wrap], true, settings.word_wrap);
    if (b.clicked) {
        settings.word_wrap = !settings.word_wrap;
        settings_dirty = true;
    }
    separator();

    b = tool_button(Icon::Backup, t[Text::Backup], true, false);
    tooltip(b.hovered, t[Text::BackUpNow]);
    if (b.clicked) start_backup();
    same();
    b = tool_button(Icon::Restore, t[Text::Restore], true, false);
    ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (b.clicked) ImGui::OpenPopup("##restore-menu");
    ImGui::SetNextWindowPos(below);
    if (ImGui::BeginPopup("##restore-menu")) {
        restore_menu_ui();
        ImGui::EndPopup();
    }
    std::size_t conflicts = sync_status->read([](const sync::status::SyncStatus& s) { return s.conflicts.size(); });
    if (conflicts > 0) {
        same();
        std::string caption = std::string(t[Text::ConflictsButton]) + " (" + std::to_string(conflicts) + ")";
        if (tool_button(Icon::Warning, caption, true, false).clicked) open_conflicts();
    }
    same();
    b = tool_button(Icon::Language, t[Text::LanguageToggle], true, false);
    if (b.clicked) switch_language();
    same();
    b = tool_button(Icon::Theme, t[Text::Theme], true, false);
    tooltip(b.hovered, theme_name(t, settings.theme));
    below = ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (b.clicked) ImGui::OpenPopup("##theme-menu");
    ImGui::SetNextWindowPos(below);
    if (ImGui::BeginPopup("##theme-menu")) {
        theme_menu_ui();
        ImGui::EndPopup();
    }
    same();
    b = tool_button(Icon::Settings, t[Text::Settings], true, false);
    if (b.clicked) settings_copy = settings_view::fresh_copy(settings);
    same();
    b = tool_button(Icon::About, t[Text::About], true, false);
    if (b.clicked) about_open = true;
}

void VelmApp::switch_language() {
    settings.language = settings.language == config::Language::Zh ? config::Language::En : config::Language::Zh;
    settings_dirty = true;
    send_worker(sync::worker::command::UpdateSettings{sync_config()});
}

void VelmApp::set_color_scheme(config::ColorScheme scheme) {
    settings.color_scheme = scheme;
    ui::theme::setup_style(static_cast<std::uint8_t>(scheme));
    settings_dirty = true;
}

void VelmApp::set_theme(config::ThemeChoice theme) {
    settings.theme = theme;
    ctx->set_theme_preference(theme == config::ThemeChoice::Light  ? app::ThemePreference::Light
                              : theme == config::ThemeChoice::Dark ? app::ThemePreference::Dark
                                                                   : app::ThemePreference::System);
    settings_dirty = true;
}

void VelmApp::sync_indicator_ui() { ui::sync_status::indicator(*this); }

}  // namespace velmora::app
