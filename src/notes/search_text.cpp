// find_in_text: the matching of one text. The usual path searches the
// UTF-8 bytes (folded in place when ignoring case) and counts characters
// only up to each match; texts where a fold changes a character's UTF-8
// length are searched as UTF-32 instead.
#include <algorithm>
#include <cstring>

#include "notes/search.hpp"
#include "notes/search_fold.hpp"
#include "utils/utf8.hpp"

namespace velmora::notes::search {
namespace {

constexpr std::string_view kKelvinSign = "\u212A";
constexpr std::string_view kReplacement = "\uFFFD";

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char b : s) n += !is_cont(b);
    return n;
}

// The line as shown: trailing carriage returns removed, cut to
// SNIPPET_CHARS characters.
std::string snippet(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (is_cont(static_cast<unsigned char>(line[i]))) continue;
        if (chars == SNIPPET_CHARS) return std::string(line.substr(0, i));
        ++chars;
    }
    return std::string(line);
}

std::string snippet(std::u32string_view line) {
    while (!line.empty() && line.back() == U'\r') line.remove_suffix(1);
    return encode_utf8(line.substr(0, SNIPPET_CHARS));
}

// Walks a UTF-8 text forward, keeping the line number and the character
// offsets of the current position and of its line's start.
struct Cursor {
    std::string_view text;
    std::size_t byte = 0, chars = 0, line = 1, line_start = 0, line_start_chars = 0;

    void advance_to(std::size_t p) {
        for (; byte < p; ++byte) {
            auto b = static_cast<unsigned char>(text[byte]);
            if (b == '\n') {
                ++line;
                line_start = byte + 1;
                line_start_chars = chars + 1;
            }
            chars += !is_cont(b);
        }
    }
};

void find_in_bytes(const RelPath& path, std::string_view text, std::string_view hay,
                   std::string_view needle, std::size_t query_chars,
                   std::vector<SearchHit>& hits, std::size_t limit) {
    Cursor cur{text};
    std::size_t pos = 0;
    while (pos + needle.size() <= hay.size()) {
        const void* m = memmem(hay.data() + pos, hay.size() - pos, needle.data(), needle.size());
        if (!m) return;
        std::size_t p = static_cast<std::size_t>(static_cast<const char*>(m) - hay.data());
        if (hits.size() >= limit) return;
        cur.advance_to(p);
        std::size_t end = text.find('\n', p);
        if (end == std::string_view::npos) end = text.size();
        hits.push_back(SearchHit{path, snippet(text.substr(cur.line_start, end - cur.line_start)),
                                 cur.line, cur.chars - cur.line_start_chars + 1, cur.chars,
                                 query_chars});
        pos = p + needle.size();
    }
}

void find_in_u32(const RelPath& path, std::string_view text, std::string_view query,
                 std::vector<SearchHit>& hits, std::size_t limit) {
    const std::u32string orig = decode_u32(text);
    std::u32string folded = orig;
    for (auto& c : folded) c = fold_char(c);
    const std::u32string needle = fold_to_u32(query);
    std::size_t line = 1, line_start = 0, scanned = 0;
    auto it = folded.begin();
    while (true) {
        it = std::search(it, folded.end(), needle.begin(), needle.end());
        if (it == folded.end()) return;
        if (hits.size() >= limit) return;
        const std::size_t p = static_cast<std::size_t>(it - folded.begin());
        for (; scanned < p; ++scanned)
            if (orig[scanned] == U'\n') {
                ++line;
                line_start = scanned + 1;
            }
        std::size_t end = orig.find(U'\n', p);
        if (end == std::u32string::npos) end = orig.size();
        hits.push_back(SearchHit{path, snippet(std::u32string_view(orig).substr(line_start, end - line_start)),
                                 line, p - line_start + 1, p, needle.size()});
        it += static_cast<std::ptrdiff_t>(needle.size());
    }
}

}  // namespace

void find_in_text(const RelPath& path, std::string_view text, std::string_view query,
                  bool ignore_case, std::vector<SearchHit>& hits, std::size_t limit) {
    if (query.empty()) return;
    if (!utils::is_valid_utf8(query)) {
        std::string fixed = utils::to_utf8_lossy(query);
        find_in_text(path, text, fixed, ignore_case, hits, limit);
        return;
    }
    // Lines are split at line feeds, so a query holding one never matches.
    if (query.find('\n') != std::string_view::npos) return;
    const std::size_t query_chars = count_chars(query);

    if (!ignore_case) {
        // Only a text with a match needs to be valid for the positions.
        const void* any = memmem(text.data(), text.size(), query.data(), query.size());
        if (!any && query.find("\xEF\xBF\xBD") == std::string_view::npos) return;
        if (!utils::is_valid_utf8(text)) {
            std::string fixed = utils::to_utf8_lossy(text);
            find_in_bytes(path, fixed, fixed, query, query_chars, hits, limit);
            return;
        }
        find_in_bytes(path, text, text, query, query_chars, hits, limit);
        return;
    }

    std::string needle;
    if (fold_aligned(query, needle) != FoldOutcome::Ok) needle = encode_utf8(fold_to_u32(query));
    // Most texts hold no match at all: rule them out without folding.
    // Only ASCII letters and the KELVIN SIGN fold into an ASCII needle.
    const bool ascii_needle =
        std::all_of(needle.begin(), needle.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii_needle && !ascii_icase_contains(text, needle) &&
        (needle.find('k') == std::string::npos || text.find(kKelvinSign) == std::string_view::npos))
        return;
    if (!ascii_needle) {
        // Caseless characters (CJK, for one) can only match themselves,
        // except U+FFFD, which invalid bytes become only when decoded.
        const std::string core = caseless_core(needle);
        if (!core.empty() && !memmem(text.data(), text.size(), core.data(), core.size()) &&
            (core.find(kReplacement) == std::string::npos || utils::is_valid_utf8(text)))
            return;
    }
    std::string hay;
    switch (fold_aligned(text, hay)) {
        case FoldOutcome::Ok:
            find_in_bytes(path, text, hay, needle, query_chars, hits, limit);
            return;
        case FoldOutcome::LengthChanged:
            // The fold stopped early; the rest may still hold invalid bytes.
            if (utils::is_valid_utf8(text)) {
                find_in_u32(path, text, query, hits, limit);
                return;
            }
            break;
        case FoldOutcome::Invalid:
            break;
    }
    std::string fixed = utils::to_utf8_lossy(text);
    find_in_text(path, fixed, query, ignore_case, hits, limit);
}

}  // namespace velmora::notes::search
