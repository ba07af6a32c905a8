#include "utils/unicode.hpp"
#include "utils/utf8.hpp"

#include <gtest/gtest.h>

namespace velmora::utils {
namespace {

TEST(Utf8, Validity) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xE7\xAD\x86\xE8\xA8\x98", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBB", false},          // truncated
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& [s, ok] : cases) EXPECT_EQ(is_valid_utf8(s), ok) << testing::PrintToString(s);
}

// A sequence anywhere in a long ASCII run, at every place relative to the
// eight-byte steps over ASCII, is checked as it would be alone.
TEST(Utf8, SequencesInsideLongAsciiRuns) {
    const std::pair<std::string, bool> sequences[] = {
        {"\xE7\xAD\x86", true}, {"\xF0\x9F\x98\x80", true}, {"\xC3\xA9", true},
        {"\xEF\xBB", false},     {"\xC0\xAF", false},          {"\xFF", false}, {"\x80", false},
    };
    for (const auto& [seq, ok] : sequences)
        for (std::size_t before = 0; before < 18; ++before)
            for (std::size_t after : {0, 1, 7, 8, 9}) {
                const std::string s = std::string(before, 'a') + seq + std::string(after, 'z');
                EXPECT_EQ(is_valid_utf8(s), ok) << testing::PrintToString(s);
            }
}

TEST(Utf8, LossyUsesMaximalSubparts) {
    bool lossy = true;
    EXPECT_EQ(to_utf8_lossy("ok", &lossy), "ok");
    EXPECT_FALSE(lossy);
    const std::string r = "\xEF\xBF\xBD";
    // A truncated three-byte sequence is one replacement.
    EXPECT_EQ(to_utf8_lossy("a\xE7\xAD" "b", &lossy), "a" + r + "b");
    EXPECT_TRUE(lossy);
    // Each byte that can't start a sequence is its own replacement.
    EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), r + r);
    EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), r + r + r);
    EXPECT_EQ(to_utf8_lossy("\xF0\x9F\x98"), r);
    EXPECT_EQ(to_utf8_lossy("\xEF\xBB"), r);
}

TEST(Utf8, FloorBoundary) {
    const std::string s = "a\xE7\xAD\x86" "b";
    EXPECT_EQ(utf8_floor_boundary(s, 0), 0u);
    EXPECT_EQ(utf8_floor_boundary(s, 2), 1u);
    EXPECT_EQ(utf8_floor_boundary(s, 3), 1u);
    EXPECT_EQ(utf8_floor_boundary(s, 4), 4u);
    EXPECT_EQ(utf8_floor_boundary(s, 99), 5u);
}

TEST(Utf8, NextCodePointStepsOverWholeCharacters) {
    // Text, then each code point read and where the read ended.
    const std::string s = "a\xC3\xA9\xE7\xAD\x86\xF0\x9F\x98\x80\xFF\xE7\xAD" "b";
    const std::pair<char32_t, std::size_t> expected[] = {
        {U'a', 1}, {U'\u00E9', 3}, {U'\u7B46', 6}, {U'\U0001F600', 10},
        {0xFFFD, 11},  // a byte that starts nothing
        {0xFFFD, 12},  // a cut sequence, one byte at a time
        {0xFFFD, 13}, {U'b', 14},
    };
    std::size_t i = 0;
    for (const auto& [cp, end] : expected) {
        EXPECT_EQ(next_code_point(s, i), cp);
        EXPECT_EQ(i, end);
    }
}

TEST(Unicode, TrimWhiteSpace) {
    EXPECT_EQ(trim_unicode_space("  a b \t\n"), "a b");
    EXPECT_EQ(trim_unicode_space("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, NBSP
    EXPECT_EQ(trim_unicode_space(" \xE2\x80\x83 "), "");           // em space
    EXPECT_EQ(trim_unicode_space("\xFFx "), "\xFFx");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space is not white space
}

}  // namespace
}  // namespace velmora::utils
