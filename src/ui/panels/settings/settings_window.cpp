/*
 * Draws the Settings window, one frame at a time, over a copy of the settings that the application
 * holds while the window is open. Control runs from settings_frame through window and
 * settings_window to settings_body, which picks the section to draw. Widgets write into the copy
 * at once, while a button that needs the application returns a choice, which travels back up the
 * same path and is carried out after drawing. The selected section lives in the copy as well, so
 * the list on the left and the pane on the right agree within a frame. The card and hint helpers
 * give the sections their common look.
 */
#include "ui/panels/settings/settings_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/velm_app.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"
#include "app/settings_rules.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/line_field.hpp"
#include "ui/widgets/wrapped_text.hpp"

using velmora::i18n::Text;

namespace velmora::ui::settings {

namespace {

// There is no default case, so a compiler that checks enum switches can point out a new section.
// The last return only serves values outside the enum.
icons::Icon section_icon(Section s) {
    switch (s) {
        case Section::Appearance: return icons::Icon::Theme;
        case Section::Editor: return icons::Icon::Edit;
        case Section::Files: return icons::Icon::Folder;
        case Section::CloudSync: return icons::Icon::Cloud;
        case Section::Advanced: return icons::Icon::Settings;
    }
    return icons::Icon::Settings;
}

// Writes only on a click, so a value that matches none of the offered choices stays untouched,
// with no button marked.
template <class E>
void radio(const char* label, E& value, E choice) {
    if (ImGui::RadioButton(label, value == choice)) value = choice;
}

// ImGui hides a label from "##" on but hashes all of it for the widget's ID, so L("OK", "ok")
// gives "OK##ok", shown as "OK". Equal texts in one window can thus be told apart.
std::string L(std::string_view text, const char* id) { return std::string(text) + "##" + id; }

// Each row is an invisible button that takes the input and the space, with the background, icon
// and text painted over it by hand.
void section_list(SettingsCopy& copy, const i18n::Table& t, float height) {
    ImGui::BeginChild("##sections", ImVec2(150, height), false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (Section s : kSections) {
        // The rows share the ID "##section", so the section's number has to set them apart.
        ImGui::PushID(static_cast<int>(s));
        // Read before the button is made, since that moves the cursor to the next row.
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + 142, min.y + 36);
        // The click is applied before `selected` is worked out, so the highlight moves in the same
        // frame.
        if (ImGui::InvisibleButton("##section", ImVec2(142, 36))) copy.section = s;
        const bool selected = copy.section == s;
        if (selected)
            dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_HeaderActive, 0.35f), 3);
        else if (ImGui::IsItemHovered())
            dl->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered, 0.35f), 3);
        if (selected) dl->AddRectFilled(min, ImVec2(min.x + 3, max.y), theme::accent(), 1);
        // Middle of the 36-point row. The icon takes 8 points on either side of it, and the label
        // is centred on it by its measured height.
        const float cy = min.y + 18;
        icons::paint_icon(dl, section_icon(s), ImVec2(min.x + 12, cy - 8), ImVec2(min.x + 28, cy + 8), true);
        std::string label(t[section_label(s)]);
        ImFont* f = ImGui::GetFont();
        // Measured at size 16 because AddText below draws at that size, whatever size the current
        // font has.
        ImVec2 sz = f->CalcTextSizeA(16, FLT_MAX, 0, label.c_str());
        ImVec2 at(min.x + 36, cy - sz.y * 0.5f);
        if (selected) {
            dl->AddText(f, 16, at, theme::accent(), label.c_str());
            // The same text again, half a point to the right, makes the selected label look bold.
            dl->AddText(f, 16, ImVec2(at.x + 0.5f, at.y), theme::accent(), label.c_str());
        } else {
            dl->AddText(f, 16, at, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void appearance(config::Settings& s, const i18n::Table& t) {
    card(t[Text::LanguageSection], [&] {
        // This label is a literal shown in either window language, so it can't count on the
        // translated texts having brought in its characters.
        fonts::want_text("\u7E41\u9AD4\u4E2D\u6587");
        radio("\u7E41\u9AD4\u4E2D\u6587", s.language, config::Language::Zh);
        ImGui::SameLine();
        radio("English", s.language, config::Language::En);
    });
    card(t[Text::ThemeAndColours], [&] {
        if (ImGui::BeginTable("##theme", 2, ImGuiTableFlags_SizingFixedFit)) {
            ImGui::PushTextWrapPos(-1.0f);  // cells as wide as their texts
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();  // level with the radio labels beside it
            ImGui::TextUnformatted(std::string(t[Text::Theme]).c_str());
            ImGui::TableNextColumn();
            radio(L(t[Text::ThemeSystem], "ts").c_str(), s.theme, config::ThemeChoice::System);
            ImGui::SameLine();
            radio(L(t[Text::ThemeLight], "tl").c_str(), s.theme, config::ThemeChoice::Light);
            ImGui::SameLine();
            radio(L(t[Text::ThemeDark], "td").c_str(), s.theme, config::ThemeChoice::Dark);
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();  // level with the radio labels beside it
            ImGui::TextUnformatted(std::string(t[Text::ColourSchemeLabel]).c_str());
            ImGui::TableNextColumn();
            // Each scheme's label is drawn in that scheme's own colour, which makes the row a
            // preview of the choices.
            const std::pair<config::ColorScheme, Text> schemes[] = {
                {config::ColorScheme::Blue, Text::SchemeLightBlue},
                {config::ColorScheme::Red, Text::SchemeLightRed},
                {config::ColorScheme::Gray, Text::SchemeLightGrey},
            };
            bool first = true;
            for (const auto& [scheme, name] : schemes) {
                if (!first) ImGui::SameLine();
                first = false;
                ImGui::PushStyleColor(ImGuiCol_Text, theme::scheme_colour(scheme));
                // The number of the text is added to the suffix to give each button its own ID; a
                // text numbered 41 would get "##cs41".
                radio(L(t[name], "cs").append(std::to_string(static_cast<int>(name))).c_str(), s.color_scheme, scheme);
                ImGui::PopStyleColor();
            }
            ImGui::PopTextWrapPos();
            ImGui::EndTable();
        }
    });
}

void editor(config::Settings& s, const i18n::Table& t) {
    card(t[Text::Display], [&] {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(std::string(t[Text::FontSizeLabel]).c_str());
        ImGui::SameLine(0, 14);
        // The slider works in whole points, so 13.5 shows as 14. The setting is written only when
        // the slider moves, so merely looking at this section doesn't round a fractional size.
        int size = static_cast<int>(s.font_size + 0.5f);
        ImGui::SetNextItemWidth(220);
        if (ImGui::SliderInt("##font-size", &size, 8, 72)) s.font_size = static_cast<float>(size);
        ImGui::Checkbox(L(t[Text::Wrap], "wrap").c_str(), &s.word_wrap);
        ImGui::Checkbox(L(t[Text::ShowLineNumbers], "lines").c_str(), &s.show_line_numbers);
    });
    card(t[Text::Startup], [&] {
        ImGui::TextUnformatted(std::string(t[Text::OnStartupOpenLabel]).c_str());
        radio(L(t[Text::StartupTodo], "todo").c_str(), s.startup_open, config::StartupOpen::Todo);
        radio(L(t[Text::StartupLastNote], "last").c_str(), s.startup_open, config::StartupOpen::LastNote);
    });
}

// The default folder is worked out from the data folder on each frame and serves the field, the
// picker, the open button and the hint alike. Of the buttons, Browse and Open give a choice, while
// Use Default edits the copy directly.
std::optional<SettingsChoice> files(config::Settings& s, const i18n::Table& t, const SettingsWindowView& view) {
    namespace choice = app::settings_view::choice;
    std::optional<SettingsChoice> chosen;
    const std::filesystem::path d = default_notes_dir(view.data_dir);
    card(t[Text::NotepadFolderSection], [&] {
        ImGui::SetNextItemWidth(-1);
        line_field::field("##notes-dir", s.notes_dir, {d.string()});
        if (ImGui::Button(L(t[Text::Browse], "browse").c_str()))
            chosen = choice::BrowseNotesFolder{picker_start(s.notes_dir, d)};
        ImGui::SameLine();
        // The condition is read once, before the button. Clearing the folder in between can't
        // unbalance the pair, as EndDisabled is called either way.
        ImGui::BeginDisabled(!use_default_enabled(s.notes_dir));
        if (ImGui::Button(L(t[Text::UseDefault], "default").c_str())) s.notes_dir.clear();
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button(L(t[Text::OpenFolder], "open").c_str()))
            chosen = choice::OpenFolder{folder_to_open(s.notes_dir, d)};
        hint(std::string(t[Text::DefaultPrefix]) + d.string());
        hint(t[Text::NotesFolderHelp]);
    });
    card(t[Text::DeleteSection], [&] {
        radio(L(t[Text::ProtectionDialog], "dc").c_str(), s.delete_protection, config::DeleteProtection::Confirm);
        radio(L(t[Text::ProtectionTypeName], "dt").c_str(), s.delete_protection, config::DeleteProtection::TypeName);
        radio(L(t[Text::ProtectionNone], "dn").c_str(), s.delete_protection, config::DeleteProtection::None);
        ImGui::Checkbox(L(t[Text::UseSystemRecycleBin], "ostrash").c_str(), &s.use_os_trash);
    });
    card(t[Text::DataLocationSection], [&] {
        // The braced list needs both paths to be of one type, and holds copies of them for the
        // length of the loop.
        for (const auto& p : {view.data_dir, view.config_file}) {
            const std::string text = p.string();
            // Passed through "%s" so that a percent sign in a path isn't read as a format.
            ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::accent()), "%s", text.c_str());
            // Both checks refer to the last item drawn, so they must stay right behind the text
            // that they turn into a link.
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsItemClicked()) chosen = choice::Reveal{p};
        }
    });
    return chosen;
}

// Reset changes only the settings inside the copy and gives no choice: the selected section stays,
// and the window remains open. OK and Cancel are left to the application.
std::optional<SettingsChoice> button_row(SettingsCopy& copy, const i18n::Table& t) {
    std::optional<SettingsChoice> chosen;
    if (ImGui::Button(L(t[Text::ResetToDefaults], "reset").c_str())) reset_to_defaults(copy.settings);
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string ok = L(t[Text::Ok], "ok"), cancel = L(t[Text::Cancel], "cancel");
    // The `true` leaves the "##ok" part out of the measurement. A text 30 wide with a padding of 4
    // comes to 38 and is raised to the minimum of 80.
    const float w_ok = std::max(80.0f, ImGui::CalcTextSize(ok.c_str(), nullptr, true).x + style.FramePadding.x * 2);
    const float w_cancel =
        std::max(80.0f, ImGui::CalcTextSize(cancel.c_str(), nullptr, true).x + style.FramePadding.x * 2);
    // Sets the pair against the right edge. With a content edge at 700, two buttons of 80 and a
    // spacing of 8, OK starts at 532 and Cancel at 620, ending at 700. If there is no room the
    // offset becomes 0, which ImGui takes as "right after the previous item".
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - w_ok - w_cancel - style.ItemSpacing.x));
    if (ImGui::Button(ok.c_str(), ImVec2(w_ok, 0))) chosen = app::settings_view::choice::Ok{};
    ImGui::SameLine();
    if (ImGui::Button(cancel.c_str(), ImVec2(w_cancel, 0))) chosen = app::settings_view::choice::Close{};
    return chosen;
}

}  // namespace

// Takes each byte to the range 0 to 1: 0xD98C1F gives 217, 140 and 31, or about 0.85, 0.55 and
// 0.12.
ImVec4 colour(std::uint32_t v) {
    return ImVec4(static_cast<float>((v >> 16) & 0xFF) / 255.f, static_cast<float>((v >> 8) & 0xFF) / 255.f,
                  static_cast<float>(v & 0xFF) / 255.f, 1.f);
}

// The frame can only be drawn once the body's height is known, so everything goes into a group
// whose rectangle is read afterwards. The body runs exactly once, before the return, and must
// leave ImGui's stacks as it found them. The title doubles as the ID scope, so widgets in cards
// with different titles don't clash.
void card(std::string_view title, const std::function<void()>& body) {
    ImGui::PushID(title.data(), title.data() + title.size());
    ImGui::BeginGroup();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Indent(12);
    // ImGui adds ItemSpacing.y after the spacer, so taking it off here makes the two together 10
    // points, as long as the style's spacing isn't larger. The other spacers in this function work
    // the same way.
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    // The card's inner right edge is where its widgets end and its texts
    // wrap: the content region ends there while the body is drawn.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // These edges belong to the whole ImGui window, so both are kept and put back after the body;
    // otherwise each further card would come out narrower. A card starting at x 100 with a width
    // of 500 has its inner edge at 588.
    const float content_right = window->ContentRegionRect.Max.x, work_right = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = window->WorkRect.Max.x = std::min(content_right, start.x + width - 12);
    // A position of 0 wraps at the edge just moved in. Grids inside a card push -1 on top of it to
    // turn wrapping off.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::accent()), "%s", std::string(title).c_str());
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    body();
    ImGui::PopTextWrapPos();
    window->ContentRegionRect.Max.x = content_right;
    window->WorkRect.Max.x = work_right;
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Unindent(12);
    ImGui::EndGroup();
    // Only the bottom comes from the group. The right edge uses the full width, so cards line up
    // however narrow their contents are.
    const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y);
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border),
                                        ImGui::GetStyle().FrameRounding);
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PopID();
}

void hint(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::weak_text()));
    widgets::wrapped_text(text);
    ImGui::PopStyleColor();
}

// The appearance and editor sections only edit the copy, so they end in an empty result; the
// others pass on what their buttons gave.
std::optional<SettingsChoice> settings_body(config::Settings& s, Section section, SettingsCopy& copy,
                                            const i18n::Table& t, const SettingsWindowView& view) {
    switch (section) {
        case Section::Appearance: appearance(s, t); break;
        case Section::Editor: editor(s, t); break;
        case Section::Files: return files(s, t, view);
        case Section::CloudSync: return cloud_sync_section(s, t, view);
        case Section::Advanced: return advanced_section(s, copy, t, view);
    }
    return std::nullopt;
}

// The order matters: the list may change the section, which the pane then reads in the same frame,
// and the button row comes last so that its choice replaces one from the pane.
std::optional<SettingsChoice> settings_window(float body_height, const i18n::Table& t, const SettingsWindowView& view,
                                              SettingsCopy& copy) {
    section_list(copy, t, body_height);
    ImGui::SameLine(0, 0);
    {
        // A strip 9 points wide with a line down its middle. The SameLine calls on both sides add
        // no spacing, so the row is 150 + 9 + 520 = 679 points wide.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(9, body_height));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 4.5f, p.y), ImVec2(p.x + 4.5f, p.y + body_height),
                                            ImGui::GetColorU32(ImGuiCol_Border));
    }
    ImGui::SameLine(0, 0);
    ImGui::BeginChild("##section-pane", ImVec2(520, body_height), false);
    std::optional<SettingsChoice> chosen = settings_body(copy.settings, copy.section, copy, t, view);
    ImGui::EndChild();
    ImGui::Separator();
    if (auto pressed = button_row(copy, t)) chosen = pressed;
    return chosen;
}

std::optional<SettingsChoice> window(const SettingsWindowView& view, SettingsCopy& copy) {
    // ImGui sets this to false when the title bar's close button is pressed.
    bool open = true;
    std::optional<SettingsChoice> chosen;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Leaves 170 points of the display for the rest, within limits: a height of 1080 gives 340,
    // 400 gives 230, and 300 gives the minimum of 160.
    const float body_height = std::clamp(display.y - 170, 160.0f, 340.0f);
    const auto& t = i18n::texts(view.language);
    // Only the part from "###" on counts for the window's ID, so a change of language alters the
    // title without making it a new window.
    const std::string title = "\u2699 " + std::string(t[Text::Settings]) + "###settings";
    fonts::want_text(title);
    // Centred only when it appears, so the user can move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize))
        chosen = settings_window(body_height, t, view, copy);
    // ImGui wants End after every Begin, even one that returned false.
    ImGui::End();
    // OK wins over the close button pressed in the same frame.
    if (!open && !(chosen && std::holds_alternative<app::settings_view::choice::Ok>(*chosen)))
        return app::settings_view::choice::Close{};
    return chosen;
}

void settings_frame(app::VelmApp& app) {
    // The copy's existence is what makes the window open.
    if (!app.settings_copy) return;
    // Asked before anything is drawn: when it returns true, the window is skipped for this frame.
    if (app::settings_view::resume_waiting_ok(app)) return;
    const SettingsWindowView view = app::settings_view::settings_window_view(app);
    // The choice is carried out only after window() has returned, when no drawing code still holds
    // a reference into the copy.
    if (auto chosen = window(view, *app.settings_copy)) app::settings_view::carry_out(app, *chosen);
}

}  // namespace velmora::ui::settings
