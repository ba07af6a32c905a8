// The search panel's decisions, without a window.
#include <gtest/gtest.h>

#include "app/search_logic.hpp"

namespace s = velmora::app::search;
using velmora::notes::paths::RelPath;
using velmora::notes::search::SearchHit;

namespace {

SearchHit hit(std::string line, std::size_t column, std::size_t len, const char* path = "dir/note.txt") {
    return SearchHit{*RelPath::parse(path), std::move(line), 3, column, 100, len};
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(SearchDecisions, EnterAndButtons) {
    // Enter searches the file only when the first flag is set and the second is not. Setting the
    // second flag as well turns the request back to the folder.
    EXPECT_EQ(s::requested_on_enter(false, false), s::Requested::Folder);
    EXPECT_EQ(s::requested_on_enter(false, true), s::Requested::Folder);
    EXPECT_EQ(s::requested_on_enter(true, false), s::Requested::File);
    EXPECT_EQ(s::requested_on_enter(true, true), s::Requested::Folder);

    // An empty keyword starts nothing whatever was requested, and no request starts nothing even
    // with a keyword.
    EXPECT_FALSE(s::should_start(s::Requested::File, ""));
    EXPECT_FALSE(s::should_start(s::Requested::Folder, ""));
    EXPECT_FALSE(s::should_start(s::Requested::None, "x"));
    EXPECT_TRUE(s::should_start(s::Requested::Folder, "   "));  // blanks are searched as typed

    // The file button needs its first condition true and its second false, while the folder button
    // depends on a single flag that disables it.
    EXPECT_FALSE(s::search_file_enabled(false, false));
    EXPECT_FALSE(s::search_file_enabled(true, true));
    EXPECT_TRUE(s::search_file_enabled(true, false));
    EXPECT_FALSE(s::search_folder_enabled(true));
    EXPECT_TRUE(s::search_folder_enabled(false));
}

TEST(SearchDecisions, ContextBeforeTheMatch) {
    // Match at character 24 (0-based): all 24 before it, no ellipsis.
    auto at24 = s::row_parts(hit(repeat("a", 24) + "KEY" + "tail", 25, 3));
    // Column 25 is index 24, so exactly 24 characters come before the match. That is the most that
    // is shown, and nothing has to be cut.
    EXPECT_FALSE(at24.cut_before);
    EXPECT_EQ(at24.before, repeat("a", 24));
    EXPECT_EQ(at24.match, "KEY");
    EXPECT_EQ(at24.after, "tail");
    // At character 25: ellipsis and the 24 preceding characters.
    auto at25 = s::row_parts(hit("x" + repeat("a", 24) + "KEY", 26, 3));
    EXPECT_TRUE(at25.cut_before);
    EXPECT_EQ(at25.before, repeat("a", 24));
    EXPECT_EQ(at25.after, "");
}

TEST(SearchDecisions, PositionsCountCharactersNotBytes) {
    // Multi-byte and above-U+FFFF characters before and in the match.
    auto r = s::row_parts(hit("日本😀語 éclair 😀x", 6, 6));
    // Column 6 is the sixth character: two kanji, an emoji, another kanji and a space come first.
    // Counting bytes or UTF-16 units would put the start somewhere else, and could split a
    // character.
    EXPECT_EQ(r.before, "日本😀語 ");
    EXPECT_EQ(r.match, "éclair");
    EXPECT_EQ(r.after, " 😀x");
    // The context after the match is bounded to 80 characters.
    auto long_after = s::row_parts(hit("k" + repeat("é", 100), 1, 1));
    // The 100 letters take two bytes each, so a limit counted in bytes would leave only 40 of
    // them.
    EXPECT_EQ(long_after.after, repeat("é", 80));
}

TEST(SearchDecisions, MatchBeyondTheStoredLineShowsItsEnd) {
    // The stored line has 240 characters but the match begins at column 300. The start is held to
    // the end of the stored text, so the match is empty and the last 24 characters serve as
    // context.
    auto r = s::row_parts(hit(repeat("b", 240), 300, 4));
    EXPECT_EQ(r.match, "");
    EXPECT_EQ(r.after, "");
    EXPECT_TRUE(r.cut_before);
    EXPECT_EQ(r.before, repeat("b", 24));
    // A match cut by the end of the stored text.
    auto cut = s::row_parts(hit(repeat("b", 10) + "KE", 11, 3));
    // The match starts at column 11 with length 3, but only two characters are stored from there
    // on, so the match is shortened instead of being read past the end.
    EXPECT_EQ(cut.match, "KE");
}

TEST(SearchDecisions, FileNameLocationAndTooltip) {
    auto nested = s::row_parts(hit("x", 1, 1, "a/b/note.txt"));
    EXPECT_EQ(nested.file_name, "note.txt");
    EXPECT_EQ(nested.location, "  3:1  ");
    auto top = s::row_parts(hit("x", 1, 1, "top.txt"));
    EXPECT_EQ(top.file_name, "top.txt");
    // The tooltip keeps the folder, unlike the row, which shows the file name alone. The column
    // comes from the hit, here 7, even though the line text has one character.
    EXPECT_EQ(s::row_tooltip(hit("x", 7, 1, "a/b.txt")), "a/b.txt \u2014 3:7");
}

TEST(SearchDecisions, ANarrowRowGivesUpContextBeforeTheMatch) {
    // One point per byte: "…" counts 3, each letter 1.
    auto width = [](std::string_view s) { return static_cast<float>(s.size()); };
    struct Case {
        const char* name;
        float room;
        const char* before;
        bool cut_before;
        const char* shown_before;
        bool shown_cut;
    };
    // With room 8, "abcdef" and "KEY" need 9. The ellipsis and the match take 6, which leaves 2
    // for "ef". With room 11 and a context already cut, the total is 12, so one letter goes. In
    // the last case "é" is two bytes: the total of 11 exceeds 10, and dropping one whole "é"
    // brings it to 9.
    const Case cases[] = {
        {"everything fits", 100, "abcdef", false, "abcdef", false},
        {"exactly fits", 9, "abcdef", false, "abcdef", false},
        {"one short: the cut is marked", 8, "abcdef", false, "ef", true},
        {"already cut, one short", 11, "abcdef", true, "bcdef", true},
        {"the match alone fills the room", 3, "abcdef", false, "", true},
        {"a match wider than the room", 1, "abcdef", false, "", true},
        {"nothing before the match", 1, "", false, "", false},
        {"characters, not bytes", 10, "\xC3\xA9\xC3\xA9x", true, "\xC3\xA9x", true},
    };
    for (const Case& c : cases) {
        s::RowParts p;
        p.before = c.before;
        p.cut_before = c.cut_before;
        p.match = "KEY";
        // Changes p in place. The match is never shortened here, even when it is wider than the
        // room; cutting it is left to fit_end.
        s::fit_match(p, c.room, width);
        EXPECT_EQ(p.before, c.shown_before) << c.name;
        EXPECT_EQ(p.cut_before, c.shown_cut) << c.name;
        EXPECT_EQ(p.match, "KEY") << c.name;
    }
}

TEST(SearchDecisions, ACutRowEndsWithAnEllipsis) {
    // One point per byte: "…" counts 3, each letter 1, "。" 3.
    auto width = [](std::string_view s) { return static_cast<float>(s.size()); };
    struct Case {
        const char* name;
        float room;
        const char* after;
        const char* shown_match;
        const char* shown_after;
        bool cut;
    };
    // With room 8, the match and the ellipsis take 6, which leaves 2 for "ab". With room 10 they
    // leave 4, enough for "a" and one full stop of 3. With room 5 the text after the match is gone
    // and the match itself shrinks to "KE" beside the ellipsis. The literal before "b" is split
    // because a hex escape would otherwise take the b as another digit.
    const Case cases[] = {
        {"everything fits", 100, "abc\xE3\x80\x82", "KEY", "abc\xE3\x80\x82", false},
        {"exactly fits", 9, "abc\xE3\x80\x82", "KEY", "abc\xE3\x80\x82", false},
        // The last character gives way to "…" instead of vanishing unmarked.
        {"one short", 8, "abc\xE3\x80\x82", "KEY", "ab", true},
        {"cut by characters, not bytes", 10, "a\xE3\x80\x82\xE3\x80\x82" "b", "KEY", "a\xE3\x80\x82", true},
        {"no room after the match", 6, "abcd", "KEY", "", true},
        {"the match itself cut", 5, "abc", "KE", "", true},
    };
    for (const Case& c : cases) {
        s::RowParts p;
        p.match = "KEY";
        p.after = c.after;
        s::fit_end(p, c.room, width);
        EXPECT_EQ(p.match, c.shown_match) << c.name;
        EXPECT_EQ(p.after, c.shown_after) << c.name;
        EXPECT_EQ(p.cut_after, c.cut) << c.name;
        // Adds up what is drawn, counting 3 for the ellipsis when the row is cut, so the ellipsis
        // has to fit in the room as well.
        const float shown = width(p.match) + width(p.after) + (p.cut_after ? 3.0f : 0.0f);
        EXPECT_LE(shown, c.room) << c.name;
    }
}
