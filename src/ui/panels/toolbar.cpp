// The toolbar's four groups of buttons: notes, editing, view and data.
// The row is first listed, then laid out to fit its width, then drawn;
// each button reports its command and nothing here changes the application.
#include "ui/panels/toolbar.hpp"

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts/icons.hpp"

using velmora::i18n::Text;

namespace velmora::ui::toolbar {

namespace {
using app::Act;
using icons::Icon;

// Used for the row height in height() and for the space a divider takes, so that both agree.
constexpr float kButtonHeight = 38;
constexpr float kSeparatorWidth = 7;

// A Button gives its command when clicked, the two menu kinds open a popup whose entries give one,
// and a Separator takes no input.
enum class Kind { Button, RestoreMenu, ThemeMenu, Separator };

// One item of the row.
struct Entry {
    Kind kind = Kind::Button;
    icons::ToolIcon icon = Icon::Explorer;
    // Owned, because the Conflicts caption is built in a local string; hint and tip only point at
    // literals or the text table, which must outlive the row.
    std::string caption;
    std::string_view hint;  // a shortcut, or empty
    std::string_view tip;   // what the button does, or empty
    bool enabled = true;
    bool selected = false;
    std::optional<app::Command> command;  // none for a menu button
};

// Buttons start unselected; view_group sets the flag on Wrap afterwards. Each call below passes
// either a shortcut or a tip, not both, and leaves the other empty.
Entry button(icons::ToolIcon icon, std::string_view caption, std::string_view hint, std::string_view tip,
             app::Command command, bool enabled = true) {
    return Entry{Kind::Button, icon, std::string(caption), hint, tip, enabled, false, command};
}

// A button that opens a drop-down menu.
Entry menu(Kind kind, Icon icon, std::string_view caption, std::string_view tip) {
    Entry e;
    e.kind = kind;
    e.icon = icon;
    e.caption = caption;
    e.tip = tip;
    return e;
}

Entry separator() {
    Entry e;
    e.kind = Kind::Separator;
    return e;
}

// Names the chosen theme for the Theme button's hover text. System leaves the switch, so a value
// outside the enum gets that name too.
std::string_view theme_name(const i18n::Table& t, config::ThemeChoice c) {
    switch (c) {
        case config::ThemeChoice::Light: return t[Text::ThemeLight];
        case config::ThemeChoice::Dark: return t[Text::ThemeDark];
        case config::ThemeChoice::System: break;
    }
    return t[Text::ThemeSystem];
}

void notes_group(const i18n::Table& t, std::vector<Entry>& row) {
    row.push_back(button(Icon::Explorer, t[Text::Explorer], {}, t[Text::OpenNotesFolderTip], Act::OpenNotesFolder));
    row.push_back(button(Icon::Refresh, t[Text::Refresh], "F5", {}, Act::Refresh));
    row.push_back(button(Icon::New, t[Text::New], "Ctrl+N", {}, Act::NewNote));
    row.push_back(button(Icon::NewFolder, t[Text::NewFolder], {}, t[Text::NewFolderTip], Act::NewFolder));
}

// Edit and the other four are never enabled together: Edit needs an open note that is not being
// edited, the rest need editing under way. Disabled buttons stay in the row, so the layout does
// not jump when editing starts.
void editing_group(const ToolbarView& v, std::vector<Entry>& row) {
    const auto& t = *v.texts;
    row.push_back(button(Icon::Edit, t[Text::Edit], "Ctrl+E", {}, Act::Edit, v.note_open && !v.editing));
    row.push_back(button(Icon::Save, t[Text::Save], "Ctrl+S", {}, Act::Save, v.editing));
    row.push_back(button(Icon::Cancel, t[Text::Cancel], {}, t[Text::CancelEditTip], Act::Cancel, v.editing));
    row.push_back(button(Icon::Insert, "----", {}, t[Text::InsertDashRule], Act::InsertDashes, v.editing));
    row.push_back(button("═", "====", {}, t[Text::InsertDoubleRule], Act::InsertEquals, v.editing));
}

void view_group(const ToolbarView& v, std::vector<Entry>& row) {
    const auto& t = *v.texts;
    row.push_back(button(Icon::Copy, t[Text::Copy], {}, t[Text::CopySelectionTip], Act::Copy, v.can_copy));
    row.push_back(button("A▲", t[Text::ZoomIn], "Ctrl +", {}, Act::ZoomIn));
    row.push_back(button("A▼", t[Text::ZoomOut], "Ctrl -", {}, Act::ZoomOut));
    Entry wrap = button(Icon::Wrap, t[Text::Wrap], {}, t[Text::WrapTip], Act::ToggleWrap);
    wrap.selected = v.word_wrap;
    row.push_back(wrap);
}

void data_group(const ToolbarView& v, std::vector<Entry>& row) {
    const auto& t = *v.texts;
    row.push_back(button(Icon::Backup, t[Text::Backup], {}, t[Text::BackUpNow], Act::Backup));
    row.push_back(menu(Kind::RestoreMenu, Icon::Restore, t[Text::Restore], t[Text::RestoreTip]));
    // This button comes and goes, which shifts the index of every item after it. The count is part
    // of the caption, as in "(3)", and so of the measured width.
    if (v.open_conflicts > 0) {
        const std::string caption =
            std::string(t[Text::ConflictsButton]) + " (" + std::to_string(v.open_conflicts) + ")";
        row.push_back(button(Icon::Warning, caption, {}, t[Text::ConflictsTip], Act::ResolveConflicts));
    }
    row.push_back(button(Icon::Language, t[Text::LanguageToggle], {}, t[Text::LanguageTip], Act::SwitchLanguage));
    row.push_back(menu(Kind::ThemeMenu, Icon::Theme, t[Text::Theme], theme_name(t, v.theme)));
    row.push_back(button(Icon::Settings, t[Text::Settings], {}, t[Text::SettingsTip], Act::OpenSettings));
    row.push_back(button(Icon::About, t[Text::About], {}, t[Text::AboutTip], Act::OpenAbout));
}

// The single source of the row's content and order. fit() and toolbar() each build the row from
// here, and a Layout refers to items by their position in it.
std::vector<Entry> entries(const ToolbarView& v) {
    std::vector<Entry> row;
    notes_group(*v.texts, row);
    row.push_back(separator());
    editing_group(v, row);
    row.push_back(separator());
    view_group(v, row);
    row.push_back(separator());
    data_group(v, row);
    return row;
}

// Gives one size for each entry, in the same order. A divider is equally wide with and without
// captions.
std::vector<LayoutItem> measured(const std::vector<Entry>& row) {
    std::vector<LayoutItem> items;
    for (const Entry& e : row)
        items.push_back(e.kind == Kind::Separator
                            ? LayoutItem{kSeparatorWidth, kSeparatorWidth, true}
                            : LayoutItem{icons::tool_button_width(e.caption), icons::icon_only_button_size().x});
    return items;
}

void draw_separator() {
    ImVec2 p = ImGui::GetCursorScreenPos();
    // The line stands 3 points into the 7-point space and runs from 4 to 34 of the 38 points of
    // height, leaving 4 free above and below.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 3, p.y + 4), ImVec2(p.x + 3, p.y + 34),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    // Drawing on the window's draw list takes up no space, so the Dummy reserves it; without it
    // the next button would be placed as if there were no divider.
    ImGui::Dummy(ImVec2(kSeparatorWidth, kButtonHeight));
}

// Draws one button; a click chooses its command or opens its menu.
void draw_button(const ToolbarView& v, const Entry& e, bool captions, std::optional<app::Command>& chosen) {
    const auto r = icons::tool_button(e.icon, e.caption, e.enabled, e.selected, captions);
    if (r.hovered) {
        const std::string tip = tooltip(e.caption, e.hint, e.tip, captions);
        ImGui::SetTooltip("%s", tip.c_str());
    }
    const char* popup = e.kind == Kind::RestoreMenu ? "##restore-menu" : "##theme-menu";
    // Plain buttons end here, before the popup name, which has no meaning for them, is used.
    if (e.kind == Kind::Button) {
        if (r.clicked) chosen = e.command;
        return;
    }
    // The menu hangs from the button's lower left corner. The rectangle is read before the popup
    // begins, because the items inside would then become the last item.
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (r.clicked) ImGui::OpenPopup(popup);
    ImGui::SetNextWindowPos(below);
    // Runs on every frame and not only on the click, since ImGui shows an open popup only while it
    // is submitted. EndPopup may be called only when BeginPopup returned true.
    if (!ImGui::BeginPopup(popup)) return;
    if (auto c = e.kind == Kind::RestoreMenu ? restore_menu(*v.texts) : theme_menu(v)) chosen = c;
    ImGui::EndPopup();
}

}  // namespace

// The Theme button with Dark chosen, in English, shows just "Dark" while captions are visible, and
// "Theme" with "Dark" on the line below when only icons are.
std::string tooltip(std::string_view caption, std::string_view hint, std::string_view tip, bool captions_shown) {
    if (captions_shown) return std::string(tip.empty() ? hint : tip);
    std::string out(caption);
    if (!hint.empty()) out += " (" + std::string(hint) + ")";
    if (tip.empty()) return out;
    // A tip that already names the button stands alone ("Insert ----").
    if (tip.find(caption) != std::string_view::npos) return std::string(tip);
    return out + "\n" + std::string(tip);
}

Layout fit(const ToolbarView& view, float width) {
    // Takes the spacing from ImGui's style, the same gap SameLine leaves by default, so that the
    // computed widths match the drawn row.
    return lay_out(measured(entries(view)), width, ImGui::GetStyle().ItemSpacing.x);
}

// Two rows with a vertical spacing of 4 take 2 * 38 + 4 = 80 points.
float height(const Layout& layout) { return rows_height(layout.rows, kButtonHeight, ImGui::GetStyle().ItemSpacing.y); }

// The view must produce the same items as the one given to fit(), because entries and row numbers
// are matched by index.
std::optional<app::Command> toolbar(const ToolbarView& view, const Layout& layout) {
    std::optional<app::Command> chosen;
    const std::vector<Entry> row = entries(view);
    // No drawn item has row -1, so the first one starts without SameLine.
    int row_drawn = -1;
    for (std::size_t i = 0; i < row.size() && i < layout.row.size(); ++i) {
        if (layout.row[i] < 0) continue;
        // ImGui moves to a new line after each item unless told otherwise. With rows 0, 0, -1, 1
        // the second item joins the first, the third is skipped and the fourth starts a new line.
        if (layout.row[i] == row_drawn) ImGui::SameLine();
        row_drawn = layout.row[i];
        if (row[i].kind == Kind::Separator)
            draw_separator();
        else
            draw_button(view, row[i], layout.captions, chosen);
    }
    return chosen;
}

}  // namespace velmora::ui::toolbar
