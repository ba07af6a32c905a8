#include "ui/fonts/line_breaks.hpp"

#include <string>

#include "utils/utf8.hpp"

namespace velmora::ui::fonts {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Scripts written without spaces, where a line may break between any two
// characters (and the symbols above U+FFFF, emoji among them).
bool breaks_anywhere(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x303F) || (c >= 0x3040 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x1F000;
}

bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Punctuation that closes: it stays on the line of the text before it.
bool is_closing(char32_t c) {
    return one_of(c, U"，。、；：？！）」』》〉】〕｝］〗〙〛”’…‥・ー々ゝゞヽヾぁぃぅぇぉっゃゅょァィゥェォッャュョ％"
                     U"),.;:!?]}%");
}

// Punctuation that opens: it stays on the line of the text after it.
bool is_opening(char32_t c) { return one_of(c, U"（「『《〈【〔｛［〖〘〚“‘([{"); }

// Whether a line may break between characters `a` and `b`.
bool may_break_between(char32_t a, char32_t b) {
    if (is_space(b) || is_closing(b) || is_opening(a)) return false;
    return is_space(a) || breaks_anywhere(a) || breaks_anywhere(b);
}

// One character of a paragraph: where it starts and its width.
struct Glyph {
    std::size_t at = 0;
    char32_t c = 0;
    float width = 0;
};

std::vector<Glyph> glyphs_of(std::string_view para, const MeasureText& measure) {
    std::vector<Glyph> out;
    for (std::size_t i = 0; i < para.size();) {
        const std::size_t from = i;
        const char32_t c = utils::next_code_point(para, i);
        out.push_back(Glyph{from, c, measure(para.substr(from, i - from))});
    }
    return out;
}

// Where a line that starts at glyph `first` and overflows at glyph `over`
// ends, with no place to break in between: just before `over`, moved back
// so that no closing mark starts the next line and no opening bracket
// ends this one, while the line keeps at least one character.
std::size_t forced_end(const std::vector<Glyph>& g, std::size_t first, std::size_t over) {
    std::size_t end = over;
    while (end > first + 1 && (is_closing(g[end].c) || is_opening(g[end - 1].c))) --end;
    return end;
}

// The width of the unbreakable piece of text that starts at glyph `from`
// (up to the next place to break, without the spaces there).
float width_of(const std::vector<Glyph>& g, std::size_t from) {
    std::size_t to = from + 1;
    while (to < g.size() && !may_break_between(g[to - 1].c, g[to].c)) ++to;
    while (to > from && is_space(g[to - 1].c)) --to;
    float w = 0;
    for (std::size_t k = from; k < to; ++k) w += g[k].width;
    return w;
}

// Breaks one paragraph (no line breaks inside) into lines.
void break_paragraph(std::string_view para, float width, const MeasureText& measure,
                     std::vector<std::string_view>& out) {
    const std::vector<Glyph> g = glyphs_of(para, measure);
    auto text_of = [&](std::size_t from, std::size_t to) {
        while (to > from && is_space(g[to - 1].c)) --to;  // the spaces at a break hang
        const std::size_t b0 = from < g.size() ? g[from].at : para.size();
        const std::size_t b1 = to < g.size() ? g[to].at : para.size();
        return para.substr(b0, b1 - b0);
    };
    std::size_t first = 0;
    while (true) {
        float x = 0;
        std::size_t last_break = npos, i = first;
        for (; i < g.size(); ++i) {
            if (i > first && may_break_between(g[i - 1].c, g[i].c)) last_break = i;
            if (x + g[i].width > width && i > first && !is_space(g[i].c)) break;
            x += g[i].width;
        }
        if (i == g.size()) {
            out.push_back(text_of(first, i));
            return;
        }
        // A word wider than a whole line is cut here rather than moved on,
        // which would leave this line short for nothing.
        const bool fits_alone = last_break != npos && width_of(g, last_break) <= width;
        const std::size_t end = fits_alone ? last_break : forced_end(g, first, i);
        out.push_back(text_of(first, end));
        first = end;
        while (first < g.size() && is_space(g[first].c)) ++first;
        if (first == g.size()) return;
    }
}

}  // namespace

std::vector<std::string_view> break_lines(std::string_view text, float width, const MeasureText& measure) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t nl = text.find('\n');
        break_paragraph(text.substr(0, nl), width, measure, lines);
        if (nl == npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace velmora::ui::fonts
