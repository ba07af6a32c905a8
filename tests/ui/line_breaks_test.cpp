// Breaking interface text into lines: Chinese anywhere, Latin words whole,
// closing punctuation never first on a line, opening brackets never last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/texts.hpp"
#include "ui/fonts/line_breaks.hpp"
#include "utils/utf8.hpp"

using namespace velmora;
namespace fonts = velmora::ui::fonts;

namespace {

// Every character is one unit wide, so a width counts characters.
float chars(std::string_view s) {
    // Counts code points, because next_code_point moves i past one whole character at a time. "é"
    // takes two bytes but adds 1, so the widths in the cases can be read as character counts.
    float n = 0;
    for (std::size_t i = 0; i < s.size();) {
        utils::next_code_point(s, i);
        n += 1;
    }
    return n;
}

// Copies each piece into an owned string, so the result can be compared directly with the expected
// lists and printed when they differ.
std::vector<std::string> lines_of(std::string_view text, float width) {
    std::vector<std::string> out;
    for (std::string_view line : fonts::break_lines(text, width, chars)) out.emplace_back(line);
    return out;
}

char32_t first_char(std::string_view s) {
    std::size_t i = 0;
    return utils::next_code_point(s, i);
}

// UTF-8 characters vary in length, so this decodes from the front and keeps the last one read.
// Empty text gives 0, which is in neither punctuation set below.
char32_t last_char(std::string_view s) {
    std::size_t i = 0;
    char32_t c = 0;
    while (i < s.size()) c = utils::next_code_point(s, i);
    return c;
}

}  // namespace

TEST(LineBreaks, BreakWhereEachScriptAllows) {
    struct Case {
        const char* what;
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    // Widths are in characters. In the comma case at width 4, "我們今天" would fit, but "，" would then
    // start the next line, so "天" moves down with it and the first line keeps three characters. In
    // the bracket case at width 3, "「" would fit after "我說" but would end the line, so it opens
    // the next one.
    const Case cases[] = {
        {"Chinese breaks between any characters", "春眠不覺曉處處聞啼鳥", 4, {"春眠不覺", "曉處處聞", "啼鳥"}},
        {"Latin words stay whole", "hello world again", 8, {"hello", "world", "again"}},
        {"the spaces at a break are dropped", "aa   bb", 3, {"aa", "bb"}},
        {"a word wider than the line is cut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a comma never starts a line", "我們今天，明天見", 4, {"我們今", "天，明天", "見"}},
        {"a full stop never starts a line", "一二三四。五六", 4, {"一二三", "四。五六"}},
        {"a closing quote stays with its text", "他說好的」嗎", 4, {"他說好", "的」嗎"}},
        {"an opening bracket never ends a line", "我說「好的」", 3, {"我說", "「好", "的」"}},
        {"Chinese after a Latin word", "Velmora 是一個筆記本", 9, {"Velmora 是", "一個筆記本"}},
        {"a Latin word inside Chinese stays whole", "儲存在 Google Drive 的資料夾", 10, {"儲存在 Google", "Drive 的資料夾"}},
        {"a piece wider than the line fills it before it is cut", "字（UTF-8），因此", 7, {"字（UTF-", "8），因此"}},
        {"line breaks in the text are kept", "ab\n\ncd", 10, {"ab", "", "cd"}},
        {"an empty text is one empty line", "", 5, {""}},
        {"a text that fits is one line", "短句。", 5, {"短句。"}},
    };
    for (const auto& c : cases) {
        // Adds the case's description to a failure message, since the comparison below is shared
        // by the whole table.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lines_of(c.text, c.width), c.lines);
    }
}

TEST(LineBreaks, TheChineseInterfaceTextsFillTheirLinesAtEveryWidth) {
    const std::u32string closing = U"，。、；：？！）」』》";
    const std::u32string opening = U"（「『《";
    for (auto text : i18n::ZH.entries) {
        // Short texts have little to break. Texts with their own line breaks are left out because
        // such a break may leave an empty or short line, which the checks below would reject.
        if (chars(text) < 12 || text.find('\n') != std::string_view::npos) continue;
        for (float width = 6; width <= 30; width += 1) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(width));
            const auto lines = fonts::break_lines(text, width, chars);
            std::string joined;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const std::string_view line = lines[i];
                // The last line is exempt from these checks, as it holds whatever remains and may
                // be short.
                if (i + 1 < lines.size()) {
                    ASSERT_FALSE(line.empty());
                    EXPECT_LE(chars(line), width);
                    EXPECT_EQ(opening.find(last_char(line)), std::u32string::npos) << "ends with an opening bracket";
                    // A line ends early only to keep a word or a mark with its neighbour.
                    EXPECT_GE(chars(line) + chars(lines[i + 1]), width) << "a ragged line: " << line;
                }
                if (i > 0) {
                    EXPECT_EQ(closing.find(first_char(line)), std::u32string::npos) << "starts with " << line;
                }
                joined.append(line);
            }
            // Breaking drops the spaces at a break but keeps those inside a line, so spaces are
            // removed from both sides before comparing. What remains must match in content and
            // order, which catches lost, repeated or swapped characters.
            std::string squeezed(text);
            std::erase(squeezed, ' ');
            std::erase(joined, ' ');
            std::erase(squeezed, '\n');
            EXPECT_EQ(joined, squeezed) << "nothing but the spaces at breaks is left out";
        }
    }
}
