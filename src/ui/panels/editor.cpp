/*
 * Draws the open note, with a header, a banner when its file changed or vanished on disk, and the
 * text box, or a hint when no note is open. editor_panel gathers the document and the settings
 * into a view, and note_text runs one frame on it: the insert and the selection requests first,
 * then the box, then the right-click menu and the caret. That order matters, because requests must
 * reach the box before it draws and the caret is read after it. The text is edited in place;
 * everything else goes back to the application in a report. The steps share the box's state under
 * editor_id() and one highlight cache.
 */
#include "ui/panels/editor.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/widgets/context_menu.hpp"
#include "ui/widgets/edit_menu.hpp"
#include "app/velm_app.hpp"
#include "ui/panels/editor_text.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"
#include "ui/widgets/text_model.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::ui::editor {

namespace {

constexpr ImU32 kEditingGreen = IM_COL32(46, 158, 91, 255);
constexpr ImU32 kNumberGrey = IM_COL32(0x88, 0x88, 0x88, 255);
constexpr float kRevealMargin = 30;

ImFont* editor_font() {
    ImFont* f = fonts::font_set().editor;
    return f ? f : ImGui::GetFont();
}

// The highlight runs of the last frame, recomputed when the text or the
// term changes.
struct HighlightCache {
    // The starting version and size are the largest values there are, so the first comparison
    // fails even for an empty text without a model, which would have 0 for both.
    std::uint64_t version = ~0ull;
    std::size_t size = ~std::size_t{0};
    std::optional<std::string> term;
    bool ignore_case = true;
    ImU32 colour = 0;
    std::vector<text_box::Run> runs;
};

// A single cache for the whole program, which fits the single editor id: two editors drawn in turn
// would overwrite each other's runs.
HighlightCache& highlight_cache() {
    static HighlightCache c;
    return c;
}

// Puts (start, start + length) into the box, reveals it and takes focus;
// the caret follows.
void select_and_reveal(std::string_view text, app::CharRange start_length, app::EditorReport& report) {
    // Positions are counted in characters, not bytes, and a range that reaches past the end of the
    // text is cut to it.
    const std::size_t n = text_box::count_chars(text);
    const std::size_t start = std::min(start_length.first, n);
    // The length is limited before it is added, so a huge one cannot overflow. With 10 characters,
    // a start of 8 and a length of 5, the end is 13 cut to 10.
    const std::size_t end = std::min(start + std::min(start_length.second, n), n);
    text_box::set_selection(editor_id(), start, end);
    text_box::reveal(editor_id(), start, kRevealMargin);
    text_box::request_focus(editor_id());
    const auto [line, col] = caret_line_col(text, start);
    // Reports the start of the range for now; track_caret replaces it after the box has drawn if
    // the box's caret is elsewhere.
    report.caret = app::Caret{line, col, start};
    report.repaint = true;
}

// A toolbar insert lands at the caret, in edit mode only; the caret goes
// after it.
void insert_at_caret(app::EditorRequests& requests, std::string& text, bool editing, app::EditorReport& report) {
    // The insert is taken out of the requests even when the note is read-only, in which case it is
    // dropped.
    auto insert = std::exchange(requests.pending_insert, std::nullopt);
    if (!insert || !editing) return;
    const std::size_t caret = report.caret.index;
    // The caret counts characters while std::string inserts at a byte, hence the conversion: after
    // one two-byte character, caret 1 is byte 2.
    text.insert(byte_index(text, caret), *insert);
    report.text_changed = true;
    // Replaces any selection requested before: with the caret at 5 and 3 characters inserted, it
    // asks for an empty range at 8. apply_requests carries it out in this same frame.
    requests.pending_selection = app::CharRange{caret + text_box::count_chars(*insert), 0};
    requests.focus_editor = true;
}

// The selection and focus requests, applied before the box draws.
void apply_requests(const app::EditorRequests& requests, std::string_view text, app::EditorReport& report) {
    // A pending selection comes last, so it wins over a restored one. The two pairs differ in
    // meaning: restore_selection goes to the box as it stands, as anchor and caret, while
    // pending_selection is a start and a length.
    const ImGuiID id = editor_id();
    if (requests.restore_selection) {
        text_box::set_selection(id, requests.restore_selection->first, requests.restore_selection->second);
        text_box::request_focus(id);
    } else if (requests.focus_editor) {
        text_box::request_focus(id);
    }
    if (requests.pending_selection) select_and_reveal(text, *requests.pending_selection, report);
}

// The text area's settings of this frame; the gutter fits the number of
// lines.
AreaSettings area_settings(const EditorView& v, std::string_view text) {
    const float font_size = v.font_size;
    ImFont* font = editor_font();
    // GetCharAdvance answers for the size the font was loaded at, so it is scaled to that of the
    // line numbers: an advance of 10 at size 20 becomes 6.8 for a text of 16. The factor 0.85 has
    // to match number_size in text_area, or the gutter no longer fits its digits.
    const float zero = font->GetCharAdvance('0') * (0.85f * font_size / font->FontSize);
    AreaSettings area;
    area.font_size = font_size;
    area.word_wrap = v.word_wrap;
    area.show_line_numbers = v.show_line_numbers;
    area.document = v.document;
    // The id contains the document's key, so each note has a scroll area of its own.
    area.scroll_id = "##note-scroll-" + area.document;
    area.base = v.base;
    // The box's line table counts the lines of the text it showed last
    // (the same text unless it changed from outside since).
    const text_box::TextModel* model = text_box::model(editor_id());
    // Comparing the lengths is enough to take the count from the model, which spares going through
    // the whole text on each frame. Only when they differ, or there is no model yet, are the lines
    // counted.
    const std::size_t lines =
        model && model->text().size() == text.size() ? model->line_count() : text_box::line_count_of(text);
    area.gutter = text_box::gutter_width(area.show_line_numbers, text_box::gutter_digits(lines), zero);
    return area;
}

// Highlight runs, kept while neither the text nor the term changes.
const std::vector<text_box::Run>& highlight_runs(const EditorView& v, std::string_view text) {
    const bool dark = theme::dark_in_use();
    const ImU32 highlight = dark ? IM_COL32(107, 85, 16, 255) : IM_COL32(255, 229, 143, 255);
    const text_box::TextModel* model = text_box::model(editor_id());
    HighlightCache& hc = highlight_cache();
    const std::uint64_t version = model ? model->version() : 0;
    // The size is checked besides the version because an insert changes the text before the box
    // has taken it in, while the model still has its old version. The colour is checked because
    // the runs carry it, so a change of theme has to rebuild them.
    if (hc.version != version || hc.size != text.size() || hc.term != v.highlight ||
        hc.ignore_case != v.highlight_ignore_case || hc.colour != highlight) {
        hc.runs = highlight_job(text, v.highlight, v.highlight_ignore_case, highlight);
        hc.version = version;
        hc.size = text.size();
        hc.term = v.highlight;
        hc.ignore_case = v.highlight_ignore_case;
        hc.colour = highlight;
    }
    // A reference into the cache, valid until the runs are next rebuilt; note_text hands it to the
    // box within the same frame.
    return hc.runs;
}

// The right-click menu; its action changes the text and asks for the
// resulting range on the next frame. A right click keeps what was
// selected (the box never moves the caret on one), so the menu acts on it.
void context_menu(const EditorView& v, std::string& text, const text_box::BoxResponse& resp,
                  const text_box::Selection& before, app::EditorReport& report) {
    const ImGuiID id = editor_id();
    text_box::Selection sel = text_box::selection(id).value_or(text_box::Selection{});
    // If the right click left nothing selected where there was a selection before, that one is put
    // back, in the box and in `sel`, so that the menu offers and applies its actions to it.
    if (resp.secondary_clicked && sel.empty() && !before.empty()) {
        text_box::set_selection(id, before.anchor, before.caret);
        sel = before;
    }
    ui::context_menu::open_on_right_click("##editor-menu", resp.secondary_clicked, resp.min, resp.max);
    std::optional<edit_menu::EditAction> chosen;
    if (ui::context_menu::begin("##editor-menu")) {
        edit_menu::context_menu(chosen, edit_menu::MenuLabels::from(v.t), v.editing, !sel.empty());
        ui::context_menu::end();
    }
    if (!chosen) return;
    // Called only once an action has been chosen. The box has already drawn by now, so the new
    // range cannot be set here and goes into the report instead.
    const auto r = edit_menu::apply(*chosen, text, sel.start(), sel.end(), v.editing);
    if (r.changed) report.text_changed = true;
    // Turns start and end into start and length: 4 to 9 becomes (4, 5).
    report.select_next = app::CharRange{r.start, r.end - r.start};
}

// The caret and selection for the status bar and the toolbar's Copy
// (after a menu action the box takes the new text in at the next frame).
void track_caret(std::string_view text, app::EditorReport& report) {
    // When the lengths differ, the model still holds the text from before a menu action, and its
    // positions would not fit the new one; the caret then stays as reported.
    if (const text_box::TextModel* m = text_box::model(editor_id()); m && m->text().size() == text.size()) {
        const text_box::Selection s = m->selection();
        // This pair holds anchor and caret, so the second number can be the smaller one. The same
        // type holds a start and a length in select_next.
        report.selection = app::CharRange{s.anchor, s.caret};
        // Line and column are looked up only when the caret has moved or has no line yet; lines
        // count from 1, so 0 means not known.
        if (s.caret != report.caret.index || report.caret.line == 0) {
            const auto [line, col] = m->line_col(s.caret);
            report.caret = app::Caret{line, col, s.caret};
        }
    } else if (report.caret.line == 0) {
        report.caret.line = report.caret.col = 1;
    }
}

}  // namespace

// Hashed without the seed of the current window, so the id is the same wherever it is asked for,
// inside or outside the box's own child window.
ImGuiID editor_id() { return ImHashStr("velmora-note-editor"); }

void editor_header(const app::OpenDoc& doc, const i18n::Table& t) {
    icons::icon_inline(icons::Icon::Note, 17);
    ImGui::SameLine();
    const std::string path = fonts::drawable(doc.path.str());
    if (fonts::font_set().bold) ImGui::PushFont(fonts::font_set().bold);
    ImGui::TextUnformatted(path.c_str());
    if (fonts::font_set().bold) ImGui::PopFont();
    // Each mark first continues the current line, so the marks follow the path in the order of the
    // calls, and one that does not apply leaves no gap.
    auto mark = [](ImU32 colour, std::string_view text) {
        ImGui::SameLine();
        const std::string s(text);
        fonts::want_text(s);
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::TextUnformatted(s.c_str());
        ImGui::PopStyleColor();
    };
    if (doc.dirty) mark(theme::kWarning, "\xE2\x97\x8F");
    if (doc.editing)
        mark(kEditingGreen, t[Text::Editing]);
    else
        mark(theme::kReadOnly, t[Text::ReadOnly]);
    if (doc.lossy) mark(theme::kWarning, "\xE2\x89\xA0 UTF-8");
    if (doc.large) mark(theme::kWarning, t[Text::LargeFileWarning]);
}

// Returns None on each frame without a click, and editor_panel passes that on as well, so the
// receiver has to accept it.
app::BannerChoice disk_banner(app::DiskState state, const i18n::Table& t) {
    using app::BannerChoice;
    auto button = [](std::string_view label) {
        ImGui::SameLine();
        const std::string s(label);
        fonts::want_text(s);
        return ImGui::Button(s.c_str());
    };
    auto text = [](std::string_view s) {
        const std::string str(s);
        fonts::want_text(str);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(str.c_str());
    };
    // The colour and the styles have to be pushed before BeginChild, which reads them as it starts
    // the window. They are popped after EndChild, and the 2 below must match the number of style
    // variables pushed.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(217, 140, 31, 46));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    const float h = ImGui::GetFrameHeight() + 12;
    ImGui::BeginChild("##disk-banner", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar);
    BannerChoice choice = BannerChoice::None;
    if (state == app::DiskState::Changed) {
        text(t[Text::ChangedOnDiskWhileDirty]);
        // In this chain a click ends the row: the buttons after the clicked one are not drawn in
        // that frame, and at most one choice comes back.
        if (button(t[Text::Reload]))
            choice = BannerChoice::Reload;
        else if (button(t[Text::KeepMyEdits]))
            choice = BannerChoice::KeepMine;
        else if (button(t[Text::SaveAsCopy]))
            choice = BannerChoice::SaveAsCopy;
    } else if (state == app::DiskState::Missing) {
        text(t[Text::DeletedOrMoved]);
        if (button(t[Text::Save]))
            choice = BannerChoice::SaveAgain;
        else if (button(t[Text::Close]))
            choice = BannerChoice::Close;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return choice;
}

std::vector<text_box::Run> highlight_job(std::string_view text, const std::optional<std::string>& term,
                                         bool ignore_case, ImU32 highlight_colour) {
    std::vector<text_box::Run> runs;
    // No term gives no runs, which the cache stores like any other result.
    if (!term) return runs;
    for (const auto& [b, e] : highlight_ranges(text, *term, ignore_case)) runs.push_back({b, e, highlight_colour});
    return runs;
}

text_box::BoxResponse text_area(const AreaSettings& s, ImU32 text_colour, std::string& text, bool editing,
                                const std::vector<text_box::Run>* runs) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    text_box::BoxOptions o;
    o.font = editor_font();
    o.font_size = s.font_size;
    o.read_only = !editing;
    o.word_wrap = s.word_wrap;
    // Whole units only, held between -128 and 127: a gutter of 41.7 becomes 41, and one of 200
    // becomes 127.
    o.left = std::clamp(std::floor(s.gutter), -128.0f, 127.0f);
    o.right = 6;
    o.top = 4;
    o.bottom = 4;
    // Enough rows to fill the space left, taking a row as 1.25 times the font size: a height of
    // 500 at size 16 gives 25 rows. A very low panel still gets 4.
    o.min_rows = std::max(4, static_cast<int>(avail.y / (1.25f * s.font_size)));
    o.text_colour = text_colour;
    o.runs = runs;
    o.line_numbers = s.show_line_numbers;
    o.number_font = editor_font();
    o.number_size = 0.85f * s.font_size;
    o.number_colour = kNumberGrey;
    o.number_gap = 8;
    o.scroll_id = s.scroll_id;
    o.document = s.document;
    o.base = s.base;
    // The two modes look different: a note being edited has the fill of a text box, a read-only
    // one has another fill and an outline.
    if (editing) {
        o.fill = theme::text_box_fill();
    } else {
        o.fill = theme::dark_in_use() ? theme::faint_fill() : theme::editor_fill();
        o.outline = true;
    }
    return text_box::text_box(editor_id(), text, o);
}

void empty_hint(const i18n::Table& t) {
    const std::string hint(t[Text::SelectANote]);
    fonts::want_text(hint);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The hint is shown at size 16 whatever the current font size: a font of 20 gets 0.8.
    const float scale = 16.0f / ImGui::GetFontSize();
    const ImVec2 size = ImGui::CalcTextSize(hint.c_str());
    // The size was measured before scaling, so it is multiplied here: 200 wide at 0.8 is 160,
    // which in a space of 400 starts 120 in. A hint larger than the space starts at its edge
    // instead of at a negative offset.
    const ImVec2 at(ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - size.x * scale) / 2),
                    ImGui::GetCursorPosY() + std::max(0.0f, (avail.y - size.y * scale) / 2));
    ImGui::SetCursorPos(at);
    ImGui::SetWindowFontScale(scale);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::weak_text());
    ImGui::TextUnformatted(hint.c_str());
    ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1);
}

// The requests come by value, because insert_at_caret rewrites them: the insert becomes a
// selection that apply_requests reads next.
app::EditorReport note_text(const EditorView& view, std::string& text, app::EditorRequests requests) {
    app::EditorReport report;
    // Set first, because insert_at_caret takes the place of the insert from the report's caret.
    report.caret = view.caret;
    insert_at_caret(requests, text, view.editing, report);
    apply_requests(requests, text, report);
    const AreaSettings area = area_settings(view, text);
    // The runs match the text as it is before the box handles this frame's typing; a change made
    // there shows up in them on the next frame.
    const auto& runs = highlight_runs(view, text);
    const ImGuiID id = editor_id();
    // Read after the requests have been applied and before the box draws, so that context_menu can
    // tell what a right click found selected.
    const text_box::Selection before = text_box::selection(id).value_or(text_box::Selection{});
    const text_box::BoxResponse resp = text_area(area, ImGui::GetColorU32(ImGuiCol_Text), text, view.editing, &runs);
    if (resp.changed && view.editing) report.text_changed = true;
    report.edit_base = text_box::text_base(id);
    context_menu(view, text, resp, before, report);
    track_caret(text, report);
    return report;
}

void editor_panel(app::VelmApp& app) {
    const i18n::Table& t = app.tr();
    if (!app.document.doc()) return empty_hint(t);
    editor_header(*app.document.doc(), t);
    if (const app::DiskState state = app.document.doc()->disk_state; state != app::DiskState::None) {
        // The answer can close the document, so it is looked up again afterwards, and the
        // reference used for the rest of the frame is taken only then.
        app.answer_banner(disk_banner(state, t));
        if (!app.document.doc()) return;
    }
    app::OpenDoc& doc = *app.document.doc();
    const EditorView view{t,
                          doc.editing,
                          doc.path.key(),
                          doc.hash.value_or(""),
                          app.settings.font_size,
                          app.settings.word_wrap,
                          app.settings.show_line_numbers,
                          app.search.highlight,
                          app.search.highlight_ignore_case,
                          app.document.caret()};
    // note_text edits doc.text directly, and the report is handed over only after the whole frame
    // of the editor is done. Taking the requests here uses them up, so each one is applied on a
    // single frame.
    app.take_editor_report(note_text(view, doc.text, app.document.take_requests()));
}

}  // namespace velmora::ui::editor
