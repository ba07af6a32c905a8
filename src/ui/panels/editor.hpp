// The note editor in the central panel: a header row, the banner about
// the file on disk, and the note text in our own text box with a
// line-number gutter, read-only until the user enters edit mode. It also
// carries out the requests that other parts leave in VelmApp (insert at
// the caret, select and reveal a range, restore a selection, take focus).
#pragma once

#include <string>
#include <vector>

#include "app/velm_app.hpp"
#include "i18n/texts.hpp"
#include "ui/widgets/text_box.hpp"

namespace velmora::ui::editor {

// The text box's fixed widget id.
ImGuiID editor_id();

// Draws the whole editor for one frame inside the central panel.
void editor_panel(app::VelmApp& app);

// The header row: icon, path, unsaved mark, mode, encoding and size marks.
void editor_header(const app::OpenDoc& doc, const i18n::Table& t);

// The banner's row for a Changed or Missing file.
void change_banner(app::DiskState state, const i18n::Table& t, app::VelmApp& app);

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
