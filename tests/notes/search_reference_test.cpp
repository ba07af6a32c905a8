// The search's plain twin: find_in_text (prefilters, in-place folding,
// three matching paths) must give exactly the hits of the obvious
// algorithm below, on random texts built from the characters that make
// folding and decoding hard.
#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "notes/search.hpp"

namespace velmora::notes::search {
namespace {

// ---- the reference: decode, fold, find (written for clarity, not speed)

// UTF-8 to characters; each maximal invalid subsequence becomes one
// U+FFFD (ICU's own decoder, independent of ours).
std::u32string decode(std::string_view bytes) {
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    std::u32string out;
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(text.char32At(i)));
    return out;
}

// The full lower-case mapping of c when it is one character, else c.
char32_t fold(char32_t c) {
    icu::UnicodeString lower(static_cast<UChar32>(c));
    lower.toLower(icu::Locale::getRoot());
    return lower.countChar32() == 1 ? static_cast<char32_t>(lower.char32At(0)) : c;
}

std::string encode(std::u32string_view chars) {
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(chars.data()), static_cast<int32_t>(chars.size()))
        .toUTF8String(out);
    return out;
}

void reference_find(const RelPath& path, std::string_view text_bytes, std::string_view query_bytes, bool ignore_case,
                    std::vector<SearchHit>& hits, std::size_t limit) {
    const std::u32string text = decode(text_bytes), query = decode(query_bytes);
    if (query.empty()) return;
    auto folded = [&](char32_t c) { return ignore_case ? fold(c) : c; };
    std::size_t line_no = 1, line_start = 0;
    while (line_start <= text.size()) {
        std::size_t line_end = text.find(U'\n', line_start);
        if (line_end == std::u32string::npos) line_end = text.size();
        std::size_t pos = line_start;
        while (pos + query.size() <= line_end) {
            std::size_t k = 0;
            while (k < query.size() && folded(text[pos + k]) == folded(query[k])) ++k;
            if (k < query.size()) {
                ++pos;
                continue;
            }
            if (hits.size() >= limit) return;
            std::size_t shown_end = line_end;
            while (shown_end > line_start && text[shown_end - 1] == U'\r') --shown_end;
            shown_end = std::min(shown_end, line_start + SNIPPET_CHARS);
            hits.push_back({path, encode(std::u32string_view(text).substr(line_start, shown_end - line_start)), line_no,
                            pos - line_start + 1, pos, query.size()});
            pos += query.size();
        }
        line_start = line_end + 1;
        ++line_no;
    }
}

// ---- random texts

// Pieces chosen for what they do to folding and decoding.
const std::vector<std::string> kPieces = {
    "a", "A", "b", "K", "k", "s", "S", "i", "I", " ", "\n", "\r", "\r\n",
    "\u00DF",                      // ß: lower case already, upper case two letters
    "\u1E9E",                      // ẞ: folds to ß, three bytes to two
    "\u0130", "\u0131",            // İ (lower case is two characters), ı
    "\u03A3", "\u03C3", "\u03C2",  // Σ σ and the final sigma
    "\uFB01", "\uFB00",            // the ligatures ﬁ ﬀ
    "\u212A",                      // KELVIN SIGN: folds into ASCII k
    "\u212B", "\u00C5", "\u00E5",  // ANGSTROM SIGN, Å, å
    "\u2126", "\u03C9",            // OHM SIGN, ω
    "\u023A", "\u2C65",            // Ⱥ folds to ⱥ, two bytes to three
    "\u01C5", "\u01C4", "\u01C6",  // title-case ǅ and its kin
    "\uFF21", "\uFF41",            // full-width Ａ ａ
    "\u0414", "\u0434",            // Д д
    "\u00C9", "\u00E9",            // É é
    "\u4E2D", "\u6587",            // 中 文
    "\U0001F600",                  // an emoji, four bytes
    "\U00010400", "\U00010428",    // Deseret 𐐀 𐐨: a four-byte fold
    "\uFFFD",                      // what invalid bytes become
    "\xFF", "\x80", "\xC0\xAF",    // invalid: a never-used byte, a lone continuation, an overlong form
    "\xE4\xB8", "\xF0\x9F\x98",    // truncated sequences
    "\xED\xA0\x80",                // an encoded surrogate
    "\xF4\x90\x80\x80",            // above U+10FFFF
    "\xC3",                        // a lead byte alone
};

std::string random_piece(std::mt19937& rng) {
    // Now and then any character at all, to reach folds the list misses.
    if (rng() % 16 == 0) {
        char32_t c;
        do c = static_cast<char32_t>(rng() % 0x110000);
        while (c >= 0xD800 && c <= 0xDFFF);
        return encode(std::u32string_view(&c, 1));
    }
    return kPieces[rng() % kPieces.size()];
}

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
    std::string out;
    for (std::size_t n = rng() % (max_pieces + 1); n > 0; --n) out += random_piece(rng);
    return out;
}

// A query: often a stretch of the text's own bytes with the case of some
// ASCII letters flipped, so that hits are common; otherwise random pieces.
std::string random_query(std::mt19937& rng, const std::string& text) {
    if (text.empty() || rng() % 3 == 0) return random_text(rng, 3);
    const std::size_t from = rng() % text.size();
    std::string q = text.substr(from, 1 + rng() % std::min<std::size_t>(8, text.size() - from));
    for (char& c : q)
        if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c = static_cast<char>(c ^ 0x20);
    return q;
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

TEST(FindInTextReference, RandomTextsGiveTheSameHits) {
    const RelPath path = *RelPath::parse("n.txt");
    std::mt19937 rng(20240614);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = random_text(rng, 24);
        const std::string query = random_query(rng, text);
        const bool ignore_case = round % 2 == 0;
        const std::size_t limit = rng() % 4 == 0 ? rng() % 3 : MAX_HITS;
        // Earlier hits in the list count toward the limit.
        std::vector<SearchHit> fast, plain;
        if (rng() % 8 == 0) fast = plain = {SearchHit{path, "earlier", 1, 1, 0, 1}};

        find_in_text(path, text, query, ignore_case, fast, limit);
        reference_find(path, text, query, ignore_case, plain, limit);
        ASSERT_EQ(fast, plain) << "round " << round << " text \"" << printable(text) << "\" query \""
                               << printable(query) << "\" ignore case " << ignore_case << " limit " << limit;
    }
}

// Long lines and many lines: the snippet cut and the line counting.
TEST(FindInTextReference, LongTextsGiveTheSameHits) {
    const RelPath path = *RelPath::parse("n.txt");
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const std::string text = random_text(rng, 1500);
        const std::string query = random_query(rng, text);
        for (const bool ignore_case : {false, true}) {
            std::vector<SearchHit> fast, plain;
            find_in_text(path, text, query, ignore_case, fast, MAX_HITS);
            reference_find(path, text, query, ignore_case, plain, MAX_HITS);
            ASSERT_EQ(fast, plain) << "round " << round << " query \"" << printable(query) << "\" ignore case "
                                   << ignore_case;
        }
    }
}

}  // namespace
}  // namespace velmora::notes::search
