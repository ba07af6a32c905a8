/*
 * Checks the text helpers of the editor: turning character positions into byte offsets, finding
 * the ranges to highlight, and giving the caret's line and column. Carets count characters while
 * highlight ranges are in bytes, so many samples mix one- to four-byte characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/panels/editor_text.hpp"

using namespace velmora::ui::editor;

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(EditorText, ByteIndexCountsCharacters) {
    const std::string t = "a中😀b";
    // The characters take 1, 3, 4 and 1 bytes, so they start at 0, 1, 4 and 8. Positions past the
    // end give the size.
    EXPECT_EQ(byte_index(t, 0), 0u);
    EXPECT_EQ(byte_index(t, 2), 4u);
    EXPECT_EQ(byte_index(t, 3), 8u);
    EXPECT_EQ(byte_index(t, 4), t.size());
    EXPECT_EQ(byte_index(t, 40), t.size());
}

TEST(EditorText, HighlightOccurrences) {
    struct Case {
        const char* text;
        const char* term;
        bool ignore_case;
        Ranges want;
    };
    const Case cases[] = {
        {"aaaa", "aa", false, {{0, 2}, {2, 4}}},  // no overlaps
        {"abc AbC ABC", "ABC", true, {{0, 3}, {4, 7}, {8, 11}}},
        {"abc AbC ABC", "ABC", false, {{8, 11}}},
        {"ÄÖ äö", "äö", true, {{0, 4}, {5, 9}}},
        // U+0130 lower-cases to two characters: it matches only itself.
        {"i İ I", "İ", true, {{2, 4}}},
        {"中文😀中文", "中文", false, {{0, 6}, {10, 16}}},
        {"abc", "", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(highlight_ranges(c.text, c.term, c.ignore_case), c.want);
    }
}

TEST(EditorText, HighlightLimits) {
    std::string many;
    for (int i = 0; i < 6000; ++i) many += "x ";
    EXPECT_EQ(highlight_ranges(many, "x", false).size(), kMostHighlights);
    // A text of exactly the limit is not searched at all; one byte shorter it is, up to the cap on
    // matches.
    const std::string big(kHighlightLimitBytes, 'x');
    EXPECT_TRUE(highlight_ranges(big, "x", false).empty());
    EXPECT_EQ(highlight_ranges(big.substr(1), "xx", false).size(), kMostHighlights);
}

TEST(EditorText, CaretLineAndColumn) {
    using LC = std::pair<std::size_t, std::size_t>;
    // The caret counts from zero, line and column from one.
    EXPECT_EQ(caret_line_col("ab\ncd", 0), (LC{1, 1}));
    EXPECT_EQ(caret_line_col("ab\ncd", 3), (LC{2, 1}));
    EXPECT_EQ(caret_line_col("中😀\nx", 2), (LC{1, 3}));
    EXPECT_EQ(caret_line_col("ab", 99), (LC{1, 3}));
}
