// The editing model of the text box: a UTF-8 text with a table of its
// lines, a selection in characters, undo and redo, and the rows that the
// lines break into (word wrap at word boundaries, or one row per line).
//
// Positions are character indexes (Unicode scalar values), never byte
// offsets; the line table turns them into bytes in O(log lines) plus a
// walk inside one line. An edit re-splits only the lines it touches and
// shifts the rest, and only those lines are measured again, so typing
// into a large text costs little more than moving its bytes.
//
// Lines are measured when first needed, not when the text or the layout
// is set: without word wrap every line is one row, so a large text can be
// shown at once and measured a slice at a time (measure_some) for the
// width it scrolls sideways; with word wrap the rows are measured when
// they are first asked for.
//
// Nothing here draws; the widget (text_box.hpp) feeds it glyph widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ui::text_box {

// Advance widths of the characters of one font at one size, in points.
struct Advances {
    std::vector<float> bmp;  // by character below U+10000
    // Characters above U+FFFF that the font draws (through a stand-in).
    std::vector<std::pair<char32_t, float>> wide;
    float fallback = 8;      // everything else (drawn as one box)

    float of(char32_t c) const {
        if (c < bmp.size()) return bmp[c];
        for (const auto& [symbol, w] : wide)
            if (symbol == c) return w;
        return fallback;
    }
    // Every character `w` wide (tests).
    static Advances uniform(float w);
};

// An anchor and a caret in characters; the caret is where the cursor is.
struct Selection {
    std::size_t anchor = 0;
    std::size_t caret = 0;
    std::size_t start() const { return anchor < caret ? anchor : caret; }
    std::size_t end() const { return anchor < caret ? caret : anchor; }
    bool empty() const { return anchor == caret; }
    bool operator==(const Selection&) const = default;
};

// One change of the text in bytes: `removed` was at `pos`, `inserted`
// is there now.
struct Change {
    std::size_t pos = 0;
    std::string removed;
    std::string inserted;
};

// Where a character sits in the layout.
struct Place {
    std::size_t line = 0;
    std::size_t row = 0;  // row in the whole text
    float x = 0;          // from the row's start
};

constexpr float kNoWrap = std::numeric_limits<float>::infinity();

// Decodes the character at byte `i` of valid UTF-8; `len` gets its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);
// Characters (Unicode scalar values) in the bytes.
std::size_t count_chars(std::string_view s);
// Byte offset of character `n`; the size when the text is shorter.
std::size_t byte_of_char(std::string_view s, std::size_t n);

// Whether a row may break before / after this character.
bool is_space(char32_t c);
bool is_cjk(char32_t c);
// Letters, digits and underscores make words; each CJK character is a
// word of its own.
bool is_word_char(char32_t c);

// The row starts (byte offsets into `line`, the first is 0) of one line
// wrapped to `width`: breaks fall after spaces and around CJK
// characters; a word wider than the row breaks between characters;
// spaces at a row's end hang past it. `line_width` gets the unwrapped
// width.
std::vector<std::uint32_t> wrap_line(std::string_view line, const Advances& adv, float width,
                                     float* line_width = nullptr);
// Only the number of rows and the width (no allocation).
std::uint32_t count_rows(std::string_view line, const Advances& adv, float width, float* line_width);

// Line-number gutter: lines of a text ('\n' count + 1), the digits its
// gutter is sized for (at least 2), and the gutter width: with numbers,
// digits × the width of '0' + 14, at most 120; without, 4.
std::size_t line_count_of(std::string_view text);
std::size_t gutter_digits(std::size_t lines);
float gutter_width(bool show_numbers, std::size_t digits, float zero_advance);

class TextModel {
public:
    TextModel();
    explicit TextModel(std::string text);

    // Replaces the text; clears the selection and the history.
    void reset(std::string text);
    // Appends bytes of a text that is being taken in a slice at a time
    // (after a reset with its start): no undo step, the selection kept.
    void load_more(std::string_view bytes);
    // Makes room for a text that will grow to `whole` (no slice then
    // moves what was taken in before).
    void reserve_for(std::string_view whole);
    const std::string& text() const { return text_; }
    std::size_t char_count() const;
    std::size_t line_count() const { return lines_.size(); }

    // --- positions ---
    std::size_t byte_of(std::size_t ci) const;  // clamped to the end
    std::size_t char_of_byte(std::size_t byte) const;
    std::size_t line_of(std::size_t ci) const;
    std::size_t line_start(std::size_t line) const;  // character index
    std::size_t line_end(std::size_t line) const;    // before its '\n'
    std::size_t line_start_byte(std::size_t line) const;
    std::size_t line_end_byte(std::size_t line) const;
    std::string_view line_text(std::size_t line) const;
    // 1-based line and column of a character index.
    std::pair<std::size_t, std::size_t> line_col(std::size_t ci) const;

    // --- words ---
    std::size_t word_left(std::size_t ci) const;
    std::size_t word_right(std::size_t ci) const;
    // The word (or run of spaces, or single other character) at `ci`.
    std::pair<std::size_t, std::size_t> word_at(std::size_t ci) const;

    // --- selection ---
    const Selection& selection() const { return sel_; }
    void set_selection(std::size_t anchor, std::size_t caret);  // clamped
    void select_all();
    std::string selected_text() const;

    // --- editing (each records one undo step) ---
    // Replaces characters [from, to) with `s` (invalid UTF-8 in `s` is
    // replaced); the caret ends after the new text. Returns the change.
    Change replace(std::size_t from, std::size_t to, std::string_view s);
    // Typed text: replaces the selection; consecutive typing merges into
    // one undo step per word.
    void type(std::string_view s);
    // Takes in a change made to a copy of the text elsewhere (bytes
    // [pos, pos + remove) replaced by `insert`, on character boundaries)
    // as one undo step; the selection is kept, clamped.
    void splice(std::size_t pos, std::size_t remove, std::string_view insert);
    void backspace(bool word);
    void delete_forward(bool word);
    bool undo();
    bool redo();
    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    // Names the newest undo step now applied (0: none): a step keeps its
    // serial through undo and redo, and a merged edit joins its step.
    std::uint64_t applied_step() const { return undo_.empty() ? 0 : undo_.back().serial; }
    // Grows by one with every change of the text.
    std::uint64_t version() const { return version_; }
    // The last change made (by an edit, an undo or a redo).
    const Change& last_change() const { return last_change_; }

    // --- layout ---
    // Wrap width (kNoWrap for one row per line) and glyph widths; `key`
    // names the font and size so that an unchanged layout stays valid.
    void set_layout(float width, const Advances& adv, std::uint64_t key);
    std::size_t row_count() const;
    float max_line_width() const;  // widest unwrapped line (measures every line)
    // Measures lines not yet measured, from the top, until about
    // `byte_budget` bytes of them are done; true when every line is.
    bool measure_some(std::size_t byte_budget);
    bool fully_measured() const { return unmeasured_ == 0; }
    // The widest line measured so far (max_line_width once all are).
    float measured_width() const;
    std::size_t first_row_of(std::size_t line) const;
    std::size_t rows_of(std::size_t line) const;
    // The line holding global row `row` (clamped).
    std::size_t line_of_row(std::size_t row) const;
    // Row starts of a line as character indexes (first = line_start).
    std::vector<std::size_t> row_starts(std::size_t line) const;
    // Where the caret before character `ci` is drawn.
    Place place_of(std::size_t ci) const;
    // The character index nearest to x on a global row.
    std::size_t index_at(std::size_t row, float x) const;
    // Start and end character of a global row.
    std::pair<std::size_t, std::size_t> row_range(std::size_t row) const;
    float width_of(std::size_t from_ci, std::size_t to_ci) const;  // same line
    const Advances& advances() const { return adv_; }

private:
    struct Line {
        std::size_t byte = 0;  // start
        std::size_t chr = 0;   // start, in characters
        // Filled when the line is measured for the current layout.
        mutable std::uint32_t rows = 1;
        mutable float width = 0;
        mutable bool measured = false;
    };
    struct Step {
        Change change;
        Selection before, after;
        std::size_t before_chars = 0;  // char index of change.pos
        int kind = 0;  // merging: 0 none, 1 typing, 2 deleting
        std::uint64_t serial = 0;
    };

    void rebuild_lines();
    void measure(const Line& line) const;
    // Every line is to be measured again (a new text or layout).
    void forget_measures();
    // Rows of a line: one without word wrap, else measured on demand.
    std::uint32_t rows_at(std::size_t line) const;
    void measure_all() const;
    void apply(std::size_t pos, std::size_t remove, std::string_view insert);
    Change edit(std::size_t from, std::size_t to, std::string_view s, int kind);
    void record(Step step);
    void ensure_rows() const;
    void revert(const Step& s, bool forward);

    std::string text_;
    std::vector<Line> lines_;
    Selection sel_;
    std::vector<Step> undo_, redo_;
    std::uint64_t version_ = 0;
    std::uint64_t serials_ = 0;
    std::size_t total_chars_ = 0;
    Change last_change_;

    float wrap_ = kNoWrap;
    Advances adv_;
    std::uint64_t layout_key_ = 0;
    mutable std::vector<std::size_t> row_prefix_;  // first row of each line, + total
    mutable std::size_t prefix_valid_ = 0;         // entries known
    mutable float max_width_ = -1;                 // < 0: unknown
    mutable std::size_t unmeasured_ = 0;           // lines not measured
    std::size_t next_to_measure_ = 0;              // every line above it is measured
};

}  // namespace velmora::ui::text_box
