/*
 * Works on UTF-8 text in whole characters: finds a search term as byte ranges to highlight, and
 * turns a caret given as a character index into a line and column. The functions share no state
 * and scan the text anew on each call.
 */
#include "ui/panels/editor_text.hpp"

#include "notes/search_fold.hpp"
#include "ui/widgets/text_model.hpp"

namespace velmora::ui::editor {

namespace {

char32_t fold(char32_t c, bool ignore_case) {
    if (!ignore_case) return c;
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Characters below U+00C0 other than A-Z stay as they are and never reach fold_char.
    if (c < 0xC0) return c;
    return notes::search::fold_char(c);
}

}  // namespace

std::size_t byte_index(std::string_view text, std::size_t n) { return text_box::byte_of_char(text, n); }

std::vector<std::pair<std::size_t, std::size_t>> highlight_ranges(std::string_view text, std::string_view term,
                                                                  bool ignore_case) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (term.empty() || text.size() >= kHighlightLimitBytes) return out;
    std::u32string t;
    for (std::size_t i = 0; i < term.size();) {
        std::size_t len = 0;
        t.push_back(fold(text_box::decode_at(term, i, len), ignore_case));
        i += len;
    }
    // (byte offset, folded character) of every character.
    std::vector<std::size_t> offs;
    std::u32string folded;
    offs.reserve(text.size());
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = text_box::decode_at(text, i, len);
        offs.push_back(i);
        folded.push_back(fold(c, ignore_case));
        i += len;
    }
    const std::size_t n = folded.size(), m = t.size();
    std::size_t i = 0;
    while (i + m <= n) {
        if (folded.compare(i, m, t) == 0) {
            // The end is the byte where the next character starts, or the text length at the end
            // of the text: "é" in "aéb" gives 1 and 3. Skipping the whole term keeps ranges apart,
            // so "aa" matches once in "aaa".
            out.emplace_back(offs[i], i + m < n ? offs[i + m] : text.size());
            if (out.size() >= kMostHighlights) break;
            i += m;
        } else {
            ++i;
        }
    }
    return out;
}

std::pair<std::size_t, std::size_t> caret_line_col(std::string_view text, std::size_t caret) {
    std::size_t line = 1, col = 1, seen = 0;
    for (std::size_t i = 0; i < text.size() && seen < caret; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80) continue;
        ++seen;
        if (b == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return {line, col};
}

}  // namespace velmora::ui::editor
