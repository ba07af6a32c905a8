// The note editor in the central panel: a header row, the banner about
// the file on disk, and the note text in our own text box with a
// line-number gutter, read-only until the user enters edit mode.
//
// The editor decides nothing about the note: it takes the application's
// requests for this frame (app::EditorRequests: insert at the caret,
// select and reveal a range, restore a selection, take focus), edits the
// note's text in place, and reports what happened (app::EditorReport) and
// what the user chose on the banner (app::BannerChoice). The application
// acts on both.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/editor_requests.hpp"
#include "app/records.hpp"
#include "i18n/texts.hpp"
#include "ui/widgets/text_box.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::editor {

// The text box's fixed widget id.
ImGuiID editor_id();

// Draws the whole editor for one frame inside the central panel: hands
// the application's requests to the editor and its report and banner
// choice back to the application.
void editor_panel(app::VelmApp& app);

// The hint shown in place of the editor while no note is open.
void empty_hint(const i18n::Table& t);

// The header row: icon, path, unsaved mark, mode, encoding and size marks.
void editor_header(const app::OpenDoc& doc, const i18n::Table& t);

// The banner about a Changed or Missing file, in its tinted strip;
// returns the button the user pressed (None: no press).
app::BannerChoice disk_banner(app::DiskState state, const i18n::Table& t);

// What the editor shows this frame, besides the text itself.
struct EditorView {
    const i18n::Table& t;
    bool editing = false;
    std::string document;  // the open note's path key
    std::string base;      // the file version the text was read from
    float font_size = 14;
    bool word_wrap = true;
    bool show_line_numbers = true;
    const std::optional<std::string>& highlight;  // the search term to mark
    bool highlight_ignore_case = true;
    app::Caret caret;  // as the editor reported it last
};

// The note's text in the text box, with the edit menu: takes the
// requests, edits `text` in place and reports what happened.
app::EditorReport note_text(const EditorView& view, std::string& text, app::EditorRequests requests);

// What the text area needs of the settings, captured once per frame.
struct AreaSettings {
    float font_size = 14;
    bool word_wrap = true;
    bool show_line_numbers = true;
    float gutter = 4;
    std::string scroll_id;
    std::string document;  // the open note's path key
    std::string base;      // the file version the text was read from
};

// The scroll area's content: the text box and its line numbers. Returns
// what the box reported.
text_box::BoxResponse text_area(const AreaSettings& s, ImU32 text_colour, std::string& text, bool editing,
                                const std::vector<text_box::Run>* runs);

// The background runs of the highlighted term (see highlight_ranges).
std::vector<text_box::Run> highlight_job(std::string_view text, const std::optional<std::string>& term,
                                         bool ignore_case, ImU32 highlight_colour);

}  // namespace velmora::ui::editor
