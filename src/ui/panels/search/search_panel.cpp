/*
 * Draws the search panel, or the narrow strip standing in for it, and reduces the user's input to
 * at most one choice per frame. right_panel builds the view, opens the window at the right edge,
 * lets search_panel or collapsed_panel fill it, and passes the choice to carry_out after the
 * window has ended. Inside search_panel the parts run from top to bottom and write to one shared
 * optional, so a later part replaces what an earlier one chose. The keyword and its focus flag are
 * references into the application's state and change while drawing.
 */
#include "ui/panels/search/search_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "app/velm_app.hpp"
#include "ui/widgets/context_menu.hpp"
#include "ui/widgets/edit_menu.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/line_field.hpp"

using velmora::i18n::Text;

namespace velmora::ui::search {

namespace {

using namespace app::search;

constexpr float kRowHeight = 22;

ImU32 box_fill() {
    return theme::dark_in_use() ? theme::text_box_fill() : theme::list_fill();
}

void header_row(const SearchView& view, std::optional<SearchChoice>& out) {
    const auto& t = view.texts;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::accent()), "%s", std::string(t[Text::KeywordLabel]).c_str());
    // The width the button will have, its glyph plus the frame padding on both sides, so that its
    // right edge meets the content edge. With the content ending at 290, a 20 px button starts at
    // 270. In a very narrow window the offset becomes 0, which SameLine takes as right after the
    // label.
    const float bw = ImGui::CalcTextSize("\u00BB").x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - bw));
    if (ImGui::Button("\u00BB##hide")) out = choice::Hide{};
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(t[Text::HideSearchPanel]).c_str());
}

void history_menu(const SearchView& view, std::optional<SearchChoice>& out) {
    const auto& t = view.texts;
    // An empty item 200 px wide keeps the popup from shrinking to the width of short keywords.
    ImGui::Dummy(ImVec2(200, 0));
    if (view.history.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::weak_text()), "%s", std::string(t[Text::NoResults]).c_str());
        return;
    }
    for (std::size_t i = 0; i < view.history.size(); ++i) {
        // The index keeps the ids apart when two keywords are drawn as the same text. The choice
        // carries the stored keyword, not its drawable form.
        ImGui::PushID(static_cast<int>(i));
        const std::string& k = view.history[i];
        if (ImGui::Selectable(fonts::drawable(k).c_str())) {
            out = choice::PickHistory{k};
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::Selectable(std::string(t[Text::ClearHistory]).c_str())) {
        out = choice::ClearHistory{};
        ImGui::CloseCurrentPopup();
    }
}

// Returns only what Enter asked for; a history choice goes to out. The field is passed by value,
// yet its members are references, so edits reach the caller.
Requested keyword_box(const SearchView& view, KeywordField field, std::optional<SearchChoice>& out) {
    const auto& t = view.texts;
    Requested requested = Requested::None;
    // Keeps 48 px free for the history button, unless the panel is so narrow that the 60 px
    // minimum applies.
    const float w = std::max(ImGui::GetContentRegionAvail().x - 48, 60.0f);
    const ImGuiID box_id = line_field::id_of("##keyword");
    ImGui::SetNextItemWidth(w);
    if (field.focus) {
        // Cleared as it is used, so the box is given focus once and the user can move on to
        // another widget.
        field.focus = false;
        text_box::request_focus(box_id);
    }
    const text_box::BoxResponse box = line_field::field("##keyword", field.keyword, {"Ctrl+F", box_fill()});
    if (box.entered) requested = requested_on_enter(view.note_open, ImGui::GetIO().KeyShift);

    // The text context menu, acting on the keyword with the box's selection.
    const text_box::Selection sel = text_box::selection(box_id).value_or(text_box::Selection{});
    const std::size_t sel_start = sel.start(), sel_end = sel.end();
    context_menu::open_on_right_click("##keyword-menu", box.secondary_clicked, box.min, box.max);
    if (context_menu::begin("##keyword-menu")) {
        std::optional<edit_menu::EditAction> chosen;
        edit_menu::context_menu(chosen, edit_menu::MenuLabels::from(t), true, sel_end > sel_start);
        context_menu::end();
        if (chosen) {
            auto r = edit_menu::apply(*chosen, field.keyword, sel_start, sel_end, true);
            // The edit changed the keyword outside the box, so the box is told the resulting
            // selection. The focus flag is acted on in the next frame, as this frame's check has
            // already passed.
            edit_menu::set_selection(box_id, r.start, r.end);
            field.focus = true;
        }
    }

    ImGui::SameLine();
    if (ImGui::Button("\u25BC##history")) ImGui::OpenPopup("##history");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(t[Text::History]).c_str());
    if (ImGui::BeginPopup("##history")) {
        history_menu(view, out);
        ImGui::EndPopup();
    }
    return requested;
}

bool wide_button(const char* id, std::string_view text, bool enabled, const char* tooltip) {
    ImGui::BeginDisabled(!enabled);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    // The ids passed in begin with ##, so the button itself shows no text; the icon and label are
    // painted over it. A disabled button does not report a click.
    bool clicked = ImGui::Button(id, ImVec2(w, 32));
    // IsItemHovered refers to the last item, so it is asked before the label is placed. The flag
    // lets the shortcut show on a disabled button too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tooltip);
    // Placing the label moves the cursor, so the position below the button is saved and restored;
    // otherwise the next widget would start inside the button.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 7));
    icons::icon_label(icons::Icon::Search, text, theme::accent(), 17);
    ImGui::SetCursorScreenPos(after);
    ImGui::EndDisabled();
    return clicked;
}

void progress_row(const SearchView& view, std::optional<SearchChoice>& out) {
    const auto& t = view.texts;
    if (view.running) {
        static const char* frames[] = {"\u25D0", "\u25D3", "\u25D1", "\u25D2"};
        // Six frames a second, so a full turn takes two thirds of a second: at 1.5 s the index is
        // 9 % 4 = 1.
        ImGui::TextUnformatted(frames[static_cast<int>(ImGui::GetTime() * 6) % 4]);
        ImGui::SameLine();
        ImGui::TextUnformatted(std::string(t[Text::Searching]).c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton(std::string(t[Text::Stop]).c_str())) out = choice::Stop{};
    } else if (!view.summary.empty()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::weak_text()), "%s", view.summary.c_str());
    }
}

// The parts of a hit row as the atlas draws them.
RowParts drawable(RowParts p) {
    for (std::string* s : {&p.file_name, &p.location, &p.before, &p.match, &p.after}) *s = fonts::drawable(*s);
    return p;
}

// One hit row; true when clicked.
bool result_row(const SearchView& view, const notes::search::SearchHit& hit, int index) {
    ImGui::PushID(index);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool clicked = ImGui::InvisibleButton("##hit", ImVec2(width, kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        dl->AddRectFilled(min, ImVec2(min.x + width, min.y + kRowHeight), ImGui::GetColorU32(ImGuiCol_ButtonHovered),
                          3);
        ImGui::SetTooltip("%s", fonts::drawable(row_tooltip(hit)).c_str());
    }
    // Converted before measuring, so that the widths used for fitting are those of the text really
    // drawn.
    RowParts p = drawable(row_parts(hit));
    const float right = min.x + width - 4;
    float x = min.x + 4;
    const float cy = min.y + kRowHeight * 0.5f;
    ImFont* f = ImGui::GetFont();
    const ImU32 highlight = view.dark ? IM_COL32(0x6B, 0x55, 0x10, 255)
                                                        : IM_COL32(0xFF, 0xE5, 0x8F, 255);
    dl->PushClipRect(min, ImVec2(right, min.y + kRowHeight), true);
    // The file name in the text font, the place and the line in monospace.
    ImFont* mono = fonts::font_set().mono ? fonts::font_set().mono : f;
    // Draws one piece at x and moves x past it, so the order of the calls is the order on the row.
    // A piece starting at or beyond right is skipped; one that crosses it is clipped.
    auto piece = [&](const std::string& text, ImFont* font, float size, ImU32 colour, bool backed) {
        if (text.empty() || x >= right) return;
        ImVec2 sz = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str());
        if (backed) dl->AddRectFilled(ImVec2(x, cy - sz.y * 0.5f), ImVec2(x + sz.x, cy + sz.y * 0.5f), highlight);
        dl->AddText(font, size, ImVec2(x, cy - sz.y * 0.5f), colour, text.c_str());
        x += sz.x;
    };
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    piece(p.file_name, f, 13, theme::accent(), false);
    piece(p.location, mono, 12, theme::weak_text(), false);
    // The matched word shows, whatever context before it must give way.
    const bool no_room = x >= right;
    // Must measure with the font and size the line is drawn in, mono at 12. A string_view need not
    // end in a zero byte, so its end is passed along.
    const auto mono_width = [&](std::string_view s) {
        return mono->CalcTextSizeA(12, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    };
    // The room left is known only now that the name and place are drawn: with right at 296 and x
    // at 120 it is 176 px. The cut flags are read only after both fitting steps.
    fit_match(p, right - x, mono_width);
    fit_end(p, right - x, mono_width);
    piece((p.cut_before ? "\u2026" : "") + p.before, mono, 12, text, false);
    piece(p.match, mono, 12, text, true);
    piece(p.after + (p.cut_after ? "\u2026" : ""), mono, 12, text, false);
    dl->PopClipRect();
    // A file name wider than the row leaves no room for the line at all.
    if (no_room) dl->AddText(f, 12, ImVec2(right - f->CalcTextSizeA(12, FLT_MAX, 0, "\u2026").x, cy - 7),
                                theme::weak_text(), "\u2026");
    return clicked;
}

std::optional<std::size_t> results_list(const SearchView& view) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The background and border are painted on the parent window and the child is transparent, so
    // they stay still while the hits scroll.
    ImGui::GetWindowDrawList()->AddRectFilled(min, ImVec2(min.x + avail.x, min.y + avail.y), box_fill(), 4);
    ImGui::GetWindowDrawList()->AddRect(min, ImVec2(min.x + avail.x, min.y + avail.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 4);
    std::optional<std::size_t> clicked;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    if (ImGui::BeginChild("##results", ImVec2(0, 0), false)) {
        ImGuiListClipper clipper;
        // The clipper works out the visible rows from this height, so it must equal a row's real
        // advance: 22 px plus the item spacing, 26 with a spacing of 4. Changing the height of a
        // row alone would misplace the list.
        clipper.Begin(static_cast<int>(view.results.size()), kRowHeight + ImGui::GetStyle().ItemSpacing.y);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                if (result_row(view, view.results[static_cast<std::size_t>(i)], i))
                    clicked = static_cast<std::size_t>(i);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    return clicked;
}

}  // namespace

std::optional<SearchChoice> search_panel(const SearchView& view, KeywordField field) {
    const auto& t = view.texts;
    std::optional<SearchChoice> out;
    ImGui::Dummy(ImVec2(0, 4));
    header_row(view, out);
    Requested requested = keyword_box(view, field, out);
    // A copy for the checkbox to flip; the new value takes effect when the choice is carried out.
    bool ignore_case = view.ignore_case;
    if (ImGui::Checkbox(std::string(t[Text::IgnoreCase]).c_str(), &ignore_case)) out = choice::SetIgnoreCase{ignore_case};
    // The buttons come after the keyword box, so a click on one replaces what Enter asked for in
    // the same frame.
    if (wide_button("##search-file", t[Text::SearchFile], search_file_enabled(view.note_open, view.running), "Ctrl+F, Enter"))
        requested = Requested::File;
    if (wide_button("##search-folder", t[Text::SearchFolder], search_folder_enabled(view.running), "Shift+Enter"))
        requested = Requested::Folder;
    progress_row(view, out);
    // Comes after the keyword box, so the keyword as typed this frame is the one tested.
    if (should_start(requested, field.keyword)) out = choice::Start{requested};
    ImGui::Separator();
    // Written last, so a clicked hit wins over the other choices of the frame. The index refers to
    // view.results.
    if (auto clicked = results_list(view)) out = choice::OpenHit{*clicked};
    return out;
}

std::optional<SearchChoice> collapsed_panel(const SearchView& view) {
    const auto& t = view.texts;
    ImGui::Dummy(ImVec2(0, 6));
    const float w = ImGui::GetContentRegionAvail().x;
    const float bw = 28;
    // Centres the button: right_panel makes the strip 40 px wide with 4 px padding, which leaves
    // 32, so the 28 px button moves 2 px right.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - bw) * 0.5f));
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    bool show = ImGui::Button("##show-search", ImVec2(bw, bw));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s (Ctrl+F)", std::string(t[Text::ShowSearchPanel]).c_str());
    icons::paint_icon(ImGui::GetWindowDrawList(), icons::Icon::Search, ImVec2(pos.x + 4, pos.y + 4),
                      ImVec2(pos.x + 24, pos.y + 24), true);
    // The cursor is back at the start of the line after the first button, so the offset is applied
    // again.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - bw) * 0.5f));
    if (ImGui::Button("\u00AB##show", ImVec2(bw, 0))) show = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(t[Text::ShowSearchPanel]).c_str());
    if (show) return choice::Show{};
    return std::nullopt;
}

float right_panel(app::VelmApp& app, float top, float height) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    const SearchView view = search_view(app);
    std::optional<SearchChoice> chosen;
    if (!view.shown) {
        ImGui::SetNextWindowPos(ImVec2(display.x - 40, top));
        ImGui::SetNextWindowSize(ImVec2(40, height));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
        ImGui::Begin("##search-strip", nullptr, fixed | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar);
        chosen = collapsed_panel(view);
        ImGui::End();
        ImGui::PopStyleVar();
        // Carried out once the window is closed. A choice to show the panel is seen when the next
        // view is built, so this frame still reports the strip's 40 px.
        if (chosen) carry_out(app, *chosen);
        return 40;
    }
    float w = app.ctx ? app.ctx->panel_width("right", std::clamp(app.settings.right_panel_width, 200.0f, 700.0f))
                      : app.settings.right_panel_width;
    // Bounds the width from either source to the range the window constraints below allow; 900
    // becomes 700.
    w = std::clamp(w, 200.0f, 700.0f);
    // Resizable like the left panel: the user drags its left edge, and the
    // toolkit keeps the dragged width.
    ImGui::SetNextWindowPos(ImVec2(display.x - w, top));
    ImGui::SetNextWindowSize(ImVec2(w, height), ImGuiCond_Always);
    // Equal minimum and maximum heights leave only the width free to drag.
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, height), ImVec2(700, height));
    ImGui::Begin("##search", nullptr, fixed | ImGuiWindowFlags_NoScrollbar);
    chosen = search_panel(view, KeywordField{app.search.keyword, app.search.focus_keyword});
    // Begin has already applied a drag to the size set above, so this is the width really shown.
    // It is stored for the next frame, which would otherwise set the old width again, and returned
    // to the caller.
    const float dragged = ImGui::GetWindowWidth();
    ImGui::End();
    if (dragged != w && app.ctx) app.ctx->set_panel_width("right", dragged);
    if (chosen) carry_out(app, *chosen);
    return dragged;
}

}  // namespace velmora::ui::search
