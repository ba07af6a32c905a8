/*
 * Tests the text model without a window: positions, edits with undo, words, wrapping into rows and
 * the sizing of the gutter. Positions are counted in characters, while byte_of and char_of_byte
 * convert to and from offsets in the UTF-8 text. Rows exist only in relation to a layout, so
 * set_layout with a width and a table of advances comes before any question about them. The last
 * test applies random edits and compares the model with a fresh one after each.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ui/widgets/text_model.hpp"

using namespace velmora::ui::text_box;

namespace {

// Widths for tests: CJK characters 2, everything else 1.
Advances test_advances() {
    Advances a = Advances::uniform(1);
    for (char32_t c = 0; c < 0x10000; ++c)
        if (is_cjk(c)) a.bmp[c] = 2;
    // Characters above U+FFFF are outside the table and take this width, so an emoji is 2 wide
    // like a CJK character.
    a.fallback = 2;
    return a;
}

std::vector<std::string> rows_of_line(std::string_view line, float width) {
    std::vector<std::string> out;
    // The starts are byte offsets into the line. Each row ends where the next one starts, so the
    // rows joined together give the line back, spaces included.
    const auto starts = wrap_line(line, test_advances(), width);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : line.size();
        out.emplace_back(line.substr(starts[i], end - starts[i]));
    }
    return out;
}

}  // namespace

TEST(TextModel, PositionsAreCharactersAcrossMultiByteAndAstralText) {
    TextModel m("a中😀b\n𝄞x");
    EXPECT_EQ(m.char_count(), 7u);
    EXPECT_EQ(m.line_count(), 2u);
    EXPECT_EQ(m.byte_of(2), 4u);   // after "a中"
    EXPECT_EQ(m.byte_of(3), 8u);   // after the 4-byte emoji
    // A position past the end is clamped to the end.
    EXPECT_EQ(m.byte_of(99), m.text().size());
    EXPECT_EQ(m.char_of_byte(8), 3u);
    EXPECT_EQ(m.line_col(6), (std::pair<std::size_t, std::size_t>{2, 2}));
    m.set_selection(1, 3);
    EXPECT_EQ(m.selected_text(), "中😀");
    m.set_selection(5, 99);  // clamped
    EXPECT_EQ(m.selection(), (Selection{5, 7}));
}

TEST(TextModel, ReplaceUndoRedoRestoreBytesAndSelection) {
    TextModel m("a中😀b");
    m.set_selection(1, 3);
    m.type("X𝄞");
    EXPECT_EQ(m.text(), "aX𝄞b");
    EXPECT_EQ(m.selection(), (Selection{3, 3}));
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.text(), "a中😀b");
    // Undo also restores the selection that the typing replaced, so typing again would replace the
    // same characters.
    EXPECT_EQ(m.selection(), (Selection{1, 3}));
    ASSERT_TRUE(m.redo());
    EXPECT_EQ(m.text(), "aX𝄞b");
    EXPECT_EQ(m.selection(), (Selection{3, 3}));
    EXPECT_FALSE(m.redo());
    // Backspace removes one whole character, never a piece of one.
    m.backspace(false);
    EXPECT_EQ(m.text(), "aXb");
    m.set_selection(1, 1);
    m.delete_forward(false);
    EXPECT_EQ(m.text(), "ab");
    // Invalid bytes never enter the text.
    m.type(std::string("\xff", 1));
    // The byte 0xFF is stored as U+FFFD, the replacement character. The literal is split because
    // "b" is a hex digit and would otherwise be read as part of the escape before it.
    EXPECT_EQ(m.text(), "a\xEF\xBF\xBD" "b");
}

TEST(TextModel, TypingUndoesByWordAndBackspacesMerge) {
    TextModel m;
    // Typed one character at a time, as a user does, because the merging of single edits into undo
    // steps is what is tested.
    for (const char* s : {"h", "e", "l", "l", "o", " ", "w", "o", "r", "l", "d"}) m.type(s);
    EXPECT_EQ(m.text(), "hello world");
    m.backspace(false);
    m.backspace(false);
    EXPECT_EQ(m.text(), "hello wor");
    ASSERT_TRUE(m.undo());  // both backspaces at once
    EXPECT_EQ(m.text(), "hello world");
    ASSERT_TRUE(m.undo());
    // The step begins at the space, so one undo takes back " world" whole.
    EXPECT_EQ(m.text(), "hello");
    ASSERT_TRUE(m.undo());
    EXPECT_EQ(m.text(), "");
    EXPECT_FALSE(m.undo());
    // A new edit drops the redo steps.
    m.type("x");
    // The three undos left steps to redo; typing "x" starts a new branch and discards them.
    EXPECT_FALSE(m.can_redo());
}

TEST(TextModel, WordsForMovementAndDoubleClick) {
    TextModel m("foo bar_baz, 中文 x");
    struct Case {
        std::size_t at, left, right;
        std::pair<std::size_t, std::size_t> word;
    };
    // The characters are numbered from 0: "bar_baz" is 4 to 10, the comma 11, the CJK pair 13 and
    // 14, "x" 16 and the end 17. The underscore counts as part of a word, and moving right stops
    // at a word's end, before the space.
    const Case cases[] = {
        {0, 0, 3, {0, 3}},      // start of "foo"
        {5, 4, 11, {4, 11}},    // inside "bar_baz"
        {11, 4, 12, {11, 12}},  // at the comma
        {14, 13, 15, {14, 15}}, // each CJK character is a word
        {17, 16, 17, {16, 17}}, // end of text: the word before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EQ(m.word_left(c.at), c.left);
        EXPECT_EQ(m.word_right(c.at), c.right);
        EXPECT_EQ(m.word_at(c.at), c.word);
    }
}

TEST(TextModel, WrapBreaksAtWordsCjkAndInsideLongWords) {
    struct Case {
        const char* line;
        float width;
        std::vector<std::string> rows;
    };
    // "aaaa bbbb " fills the width of 10 exactly, its last space included. At width 5 a row takes
    // two CJK characters of 2 each, since a third would need 6. A word is cut only where it does
    // not fit on a row of its own.
    const Case cases[] = {
        {"aaaa bbbb cccc", 10, {"aaaa bbbb ", "cccc"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"中文字符測試", 5, {"中文", "字符", "測試"}},
        {"ab 中文cd", 4, {"ab ", "中文", "cd"}},
        {"word     ", 4, {"word     "}},  // spaces hang
        {"", 4, {""}},
        {"no wrap at all", kNoWrap, {"no wrap at all"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(rows_of_line(c.line, c.width), c.rows);
        // Counting the rows must agree with really wrapping the line, or row numbers would drift
        // from what is drawn.
        EXPECT_EQ(count_rows(c.line, test_advances(), c.width, nullptr), c.rows.size());
    }
}

TEST(TextModel, RowsNumberOnlyTheFirstRowOfEachLine) {
    TextModel m("aaaa bbbb cccc dddd eeee\nnext\n");
    m.set_layout(10, test_advances(), 1);
    // The first line is 24 wide and breaks into "aaaa bbbb ", "cccc dddd " and "eeee".
    ASSERT_EQ(m.rows_of(0), 3u);
    EXPECT_EQ(m.first_row_of(1), 3u);  // "next" is numbered 2 on row 3
    EXPECT_EQ(m.line_count(), 3u);     // the empty last line is a line
    EXPECT_EQ(m.row_count(), 5u);
    EXPECT_EQ(m.line_of_row(2), 0u);
    EXPECT_EQ(m.line_of_row(4), 2u);
    EXPECT_EQ(m.row_range(1), (std::pair<std::size_t, std::size_t>{10, 20}));
    // Place and hit test agree.
    const Place p = m.place_of(12);
    EXPECT_EQ(p.row, 1u);
    EXPECT_FLOAT_EQ(p.x, 2);
    EXPECT_EQ(m.index_at(1, 2.2f), 12u);
    // "next" covers characters 25 to 28, so a hit far to the right lands at 29, before the line
    // break and not on the row below.
    EXPECT_EQ(m.index_at(3, 99), 29u);  // past the end of "next"
    // Without wrap: one row per line, the widest line known.
    m.set_layout(kNoWrap, test_advances(), 1);
    EXPECT_EQ(m.row_count(), 3u);
    EXPECT_FLOAT_EQ(m.max_line_width(), 24);
}

TEST(TextModel, GutterSizing) {
    EXPECT_EQ(line_count_of(""), 1u);
    EXPECT_EQ(gutter_digits(line_count_of("")), 2u);
    EXPECT_EQ(gutter_digits(line_count_of(std::string(98, '\n'))), 2u);  // 99 lines
    EXPECT_EQ(gutter_digits(line_count_of(std::string(99, '\n'))), 3u);  // 100 lines
    EXPECT_EQ(line_count_of("a\nb\n"), 3u);
    EXPECT_FLOAT_EQ(gutter_width(true, 2, 7), 28);
    // Three digits of 50 would need 150 by themselves, so the result of 120 shows that the width
    // is capped.
    EXPECT_FLOAT_EQ(gutter_width(true, 3, 50), 120);
    EXPECT_FLOAT_EQ(gutter_width(false, 5, 50), 4);
}

// After any sequence of edits, undos and redos, the incrementally kept
// line table and rows equal those of a model built from the text afresh.
TEST(TextModel, IncrementalLinesAndRowsMatchAFreshModel) {
    // The fixed seed repeats the same edits on each run, so the step number in a failure message
    // is enough to find it again.
    std::mt19937 rng(7);
    const std::vector<std::string> pieces{"a", "bc ", "\n", "中文", "😀", " ", "long_word_here", "\n\n", "é"};
    TextModel m("start\n中文 text 😀\nend");
    const Advances adv = test_advances();
    m.set_layout(7, adv, 1);
    for (int step = 0; step < 400; ++step) {
        const std::size_t n = m.char_count();
        // The modulus is n + 1 because the end of the text is a valid position too, also when the
        // text is empty.
        const std::size_t a = rng() % (n + 1), b = rng() % (n + 1);
        // Values 4 and 5 type over the selection, and so do 0 and 1 when there is nothing to undo
        // or redo.
        const int op = static_cast<int>(rng() % 6);
        if (op == 0 && m.can_undo()) {
            m.undo();
        } else if (op == 1 && m.can_redo()) {
            m.redo();
        } else if (op == 2) {
            // An empty selection makes backspace remove what lies before the caret instead of a
            // selected range.
            m.set_selection(a, a);
            m.backspace(rng() % 2 == 0);
        } else if (op == 3) {
            // splice works in bytes, so the offsets come from character positions and cannot cut a
            // character in two.
            const std::size_t b0 = m.byte_of(std::min(a, b)), b1 = m.byte_of(std::max(a, b));
            std::string want = m.text();
            want.replace(b0, b1 - b0, pieces[rng() % pieces.size()]);
            // The length is what remains of want without the untouched head and tail. With 20
            // bytes, b0 4, b1 7 and a piece of 6 bytes, want has 23, the tail 13, and 23 - 13 - 4
            // is 6. The view points into want, not into the text that splice is changing.
            m.splice(b0, b1 - b0, std::string_view(want).substr(b0, want.size() - (m.text().size() - b1) - b0));
            ASSERT_EQ(m.text(), want) << step;
        } else {
            m.set_selection(a, b);
            m.type(pieces[rng() % pieces.size()]);
        }
        // Built from the finished text alone, so it carries no trace of the edits and serves as
        // the reference.
        TextModel fresh(m.text());
        fresh.set_layout(7, adv, 1);
        ASSERT_EQ(m.line_count(), fresh.line_count()) << step;
        ASSERT_EQ(m.char_count(), fresh.char_count()) << step;
        ASSERT_EQ(m.row_count(), fresh.row_count()) << step;
        // Every line is compared, because a wrong shift after an edit may show only in the lines
        // below it while the totals still agree.
        for (std::size_t l = 0; l < m.line_count(); ++l) {
            ASSERT_EQ(m.line_start(l), fresh.line_start(l)) << step;
            ASSERT_EQ(m.line_start_byte(l), fresh.line_start_byte(l)) << step;
            ASSERT_EQ(m.first_row_of(l), fresh.first_row_of(l)) << step;
        }
        const std::size_t probe = rng() % (m.char_count() + 1);
        // Compares the model's own lookup with the free function that works from the text alone.
        ASSERT_EQ(m.byte_of(probe), byte_of_char(m.text(), probe)) << step;
    }
}
