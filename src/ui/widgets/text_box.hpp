// Our own multi-line text box over a UTF-8 std::string: caret and
// selection in characters, rows from the editing model (word wrap or one
// row per line), coloured background runs, line numbers in the left
// margin, mouse and keyboard selection, undo and redo, the clipboard,
// typed and composed text, and a read-only mode that still selects and
// copies. Only the visible rows are laid out and drawn, and a large text
// is taken in and measured a slice per frame, so that no frame costs much
// more than one slice.
//
// The box keeps its model (a copy of the text with its line table,
// selection and history) under its widget id; the caller's string stays
// the text of record: edits are written into it as they happen, and a
// string changed from outside replaces the model's text at the next draw.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "ui/widgets/text_model.hpp"

namespace velmora::ui::text_box {

// A coloured background run over bytes [begin, end) of the text.
struct Run {
    std::size_t begin = 0, end = 0;
    ImU32 background = 0;
};

struct BoxOptions {
    ImFont* font = nullptr;  // default: the current font
    float font_size = 14;
    bool read_only = false;
    bool word_wrap = true;
    // Inner margins; the left one holds the line numbers.
    float left = 4, right = 6, top = 4, bottom = 4;
    int min_rows = 4;
    ImU32 text_colour = 0;  // 0: the style's text colour
    // Background runs, sorted and not overlapping.
    const std::vector<Run>* runs = nullptr;
    // Line numbers, right-aligned `number_gap` left of the text.
    bool line_numbers = false;
    ImFont* number_font = nullptr;
    float number_size = 12;
    ImU32 number_colour = IM_COL32(0x88, 0x88, 0x88, 255);
    float number_gap = 8;
    // Frame fill (0: none) and whether to draw the idle outline.
    ImU32 fill = 0;
    bool outline = false;
    // The scroll area's id: each keeps its own scroll position.
    std::string scroll_id = "##text";
    // Names the document shown: a string changed from outside while the
    // document stays the same is taken in as one undoable edit; a new
    // document starts a fresh history.
    std::string document;
    // Names the version of the file that the caller's text was read from
    // or last saved as. The box remembers it for each undo step, so that
    // an undo back over a text taken in from a newer version reports the
    // older one (text_base).
    std::string base;
    // One line (a name, a keyword, a path): Enter reports `entered` and
    // inserts nothing, a pasted line break becomes a space, Tab is left to
    // the window's navigation, and the box is one row high and `width`
    // wide (0: the available width), scrolling sideways to the caret. The
    // input method's composition draws above every window there, so a
    // long one is not cut at the box's edge.
    bool single_line = false;
    float width = 0;
    // Shown dimmed while the text is empty.
    std::string hint;
};

struct BoxResponse {
    bool changed = false;            // the text changed this frame
    bool focused = false;            // has keyboard focus
    bool hovered = false;
    bool secondary_clicked = false;  // right click over the text
    bool entered = false;            // Enter pressed in a one-line box
    ImVec2 min, max;                 // the visible box on screen
};

// Draws the box filling the available region.
BoxResponse text_box(ImGuiID id, std::string& text, const BoxOptions& options);

// --- requests and state by widget id (take effect at the next draw) ---
std::optional<Selection> selection(ImGuiID id);
void set_selection(ImGuiID id, std::size_t anchor, std::size_t caret);
void request_focus(ImGuiID id);
// Scrolls so that character `ci` shows with `margin` points around it.
void reveal(ImGuiID id, std::size_t ci, float margin);
// The file version (BoxOptions::base) that the box's text is an edit of.
std::optional<std::string> text_base(ImGuiID id);
// The model of a box drawn before (nullptr when none).
TextModel* model(ImGuiID id);
void forget(ImGuiID id);
// Whether a box drawn in this frame is still taking in or measuring a
// large text, a slice per frame: the window loop then draws the next
// frame without waiting for input.
bool taking_in_text();

// The glyph widths of `font` at `size` (characters above U+FFFF take the
// width of their stand-in glyph, or of U+FFFD while the font has none).
Advances advances_of(ImFont* font, float size);

}  // namespace velmora::ui::text_box
