/*
 * Folds characters to lower case one-to-one and supplies the UTF-8 conversions and byte searches
 * that ignore-case matching can build on. The BMP mappings sit in one table, filled on first use
 * and only read afterwards, which fold_char, fold_aligned and is_caseless share. fold_aligned
 * keeps text as bytes and gives up where lengths would differ; fold_to_u32 goes through code
 * points and accepts ill-formed input. caseless_core and ascii_icase_contains expect a needle that
 * has already been folded.
 */
#include "notes/search_fold.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace velmora::notes::search {
namespace {

// The full lower-case mapping of one character on its own, when it is one
// character; the character itself otherwise.
char32_t icu_single_lower(char32_t c) {
    UChar src[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToLower(dst, 8, src, len, "", &err);
    // One character takes at most two UTF-16 units, so a longer result cannot be a single one.
    if (U_FAILURE(err) || n <= 0 || n > 2) return c;
    int32_t i = 0;
    UChar32 first;
    U16_NEXT(dst, i, n, first);
    // Two units may be a surrogate pair or two characters. "İ" maps to "i" plus U+0307, so i stops
    // at 1 with n at 2 and "İ" stays itself, unlike in paths::lower_key.
    return i == n ? static_cast<char32_t>(first) : c;
}

struct BmpTable {
    std::array<char32_t, 0x10000> map;
    // BMP characters that some other character folds into.
    std::bitset<0x10000> folded_into;
    BmpTable() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            // Surrogates are not characters and map to themselves without asking ICU.
            map[c] = (c >= 0xD800 && c <= 0xDFFF) ? c : icu_single_lower(c);
            if (map[c] != c) folded_into.set(map[c] & 0xFFFF, map[c] < 0x10000);
        }
        // Cased scripts beyond the BMP all lie in plane 1.
        for (char32_t c = 0x10000; c < 0x20000; ++c) {
            char32_t f = icu_single_lower(c);
            if (f != c && f < 0x10000) folded_into.set(f);
        }
    }
};

// The static is initialised once even when several threads arrive together; the first call pays
// for the whole build. The table goes on the heap because its map alone takes 256 KB.
const BmpTable& bmp() {
    static const auto table = std::make_unique<BmpTable>();
    return *table;
}

// The limits must agree with put_utf8: fold_aligned checks the length here and then writes there.
std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The caller provides room for up to four bytes. U+00E9 gives C3 A9.
std::size_t put_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Decodes one well-formed sequence at s[i]; returns its length, 0 when
// none starts there.
std::size_t decode_at(const unsigned char* s, std::size_t n, std::size_t i, char32_t& c) {
    // Reads s[i] unchecked, so i must be below n; cont tests the bounds for the bytes after it.
    unsigned char b = s[i];
    auto cont = [&](std::size_t k) { return i + k < n && (s[i + k] & 0xC0) == 0x80; };
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // Leads C0 and C1 are left out because they could only spell ASCII in two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1)) return 0;
        c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        c = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
        // Refuses overlong forms (E0 80 80 would give 0) and surrogates.
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        c = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
            (s[i + 3] & 0x3Fu);
        if (c < 0x10000 || c > 0x10FFFF) return 0;
        return 4;
    }
    return 0;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// ASCII lower case of eight ASCII bytes at once.
std::uint64_t ascii_lower8(std::uint64_t x) {
    // Each byte must be below 0x80, or a sum would carry into its neighbour. "A" (0x41) gives 0x80
    // and 0x66: the high bits differ, and 0x80 >> 2 adds 0x20, making "a". "[" (0x5B) gives 0x9A
    // and 0x80: the high bits agree and nothing changes.
    std::uint64_t ge_a = x + kOnes * (0x80 - 'A');
    std::uint64_t gt_z = x + kOnes * (0x7F - 'Z');
    std::uint64_t upper = (ge_a ^ gt_z) & kHigh;
    return x | (upper >> 2);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The needle must be in lower case already, and hay must have needle.size() readable bytes.
bool ascii_icase_equal(const char* hay, std::string_view needle) {
    for (std::size_t j = 0; j < needle.size(); ++j)
        if (ascii_lower(hay[j]) != needle[j]) return false;
    return true;
}

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// True when folding leaves c alone and no other character folds into it, so it can match only
// itself. Plane 1 is answered false throughout, which merely forgoes some caseless characters.
bool is_caseless(char32_t c) {
    if (c >= 0x10000) return c >= 0x20000 && c <= 0x10FFFF;
    return bmp().map[c] == c && !bmp().folded_into.test(c);
}

// Returns the longest run of caseless characters, counted in characters, the first one on a tie,
// or an empty string when there is none. For "ab 12 c345" the runs are " 12 " (4) and "345" (3),
// so " 12 " is returned.
std::string caseless_core(std::string_view folded_needle) {
    const std::u32string chars = decode_u32(folded_needle);
    std::size_t best_at = 0, best_len = 0;
    for (std::size_t i = 0; i < chars.size();) {
        if (!is_caseless(chars[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < chars.size() && is_caseless(chars[j])) ++j;
        if (j - i > best_len) {
            best_at = i;
            best_len = j - i;
        }
        i = j;
    }
    return encode_utf8(std::u32string_view(chars).substr(best_at, best_len));
}

// The needle must be in ASCII lower case; in hay only A-Z are folded.
bool ascii_icase_contains(std::string_view hay, std::string_view needle) {
    const std::size_t n = needle.size();
    if (n == 0) return true;
    if (hay.size() < n) return false;
    const char* h = hay.data();
    std::size_t i = 0;
#ifdef __SSE2__
    // Candidates are positions whose first and last bytes match (letters
    // compared with bit 0x20 set), tested 16 at a time; each candidate is
    // then compared whole.
    const char first = needle[0], last = needle[n - 1];
    const __m128i vf = _mm_set1_epi8(first), vl = _mm_set1_epi8(last);
    // The bit is set only for letters: with it, a "[" (0x5B) in hay would read as "{" (0x7B) and
    // miss a needle that starts with "[".
    const __m128i mf = _mm_set1_epi8(is_lower_letter(first) ? 0x20 : 0);
    const __m128i ml = _mm_set1_epi8(is_lower_letter(last) ? 0x20 : 0);
    // The bound covers the second load, which ends at i + n - 1 + 16.
    for (; i + n - 1 + 16 <= hay.size(); i += 16) {
        __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i)), mf);
        __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + n - 1)), ml);
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, vf), _mm_cmpeq_epi8(b, vl))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (ascii_icase_equal(h + i + bit, needle)) return true;
            // Clears the lowest set bit, moving on to the next candidate.
            mask &= mask - 1;
        }
    }
#endif
    // Tests the starts that are left, fewer than 16 after the SSE2 loop, or all of them without
    // it.
    for (; i + n <= hay.size(); ++i)
        if (ascii_icase_equal(h + i, needle)) return true;
    return false;
}

char32_t fold_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c < 0x10000) return bmp().map[c];
    if (c > 0x10FFFF) return c;
    return icu_single_lower(c);
}

// On Ok, each character sits at the same byte offset in out as in text, so a match position
// carries over directly. On the other outcomes out is only partly written and must not be used.
FoldOutcome fold_aligned(std::string_view text, std::string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    out.resize(n);
    char* o = out.data();
    const auto& table = bmp().map;
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t x;
            std::memcpy(&x, s + i, 8);
            // Eight bytes without a high bit are all ASCII, as ascii_lower8 requires.
            if ((x & kHigh) == 0) {
                x = ascii_lower8(x);
                std::memcpy(o + i, &x, 8);
                i += 8;
                continue;
            }
        }
        unsigned char b = s[i];
        if (b < 0x80) {
            o[i] = static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        char32_t c;
        std::size_t len = decode_at(s, n, i, c);
        if (len == 0) return FoldOutcome::Invalid;
        char32_t f = c < 0x10000 ? table[c] : fold_char(c);
        if (f == c) {
            std::memcpy(o + i, s + i, len);
        } else {
            // The Kelvin sign U+212A (three bytes) folds to "k" (one), which would shift all that
            // follows.
            if (utf8_len(f) != len) return FoldOutcome::LengthChanged;
            put_utf8(f, o + i);
        }
        i += len;
    }
    return FoldOutcome::Ok;
}

std::u32string decode_u32(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        std::size_t len = decode_at(s, text.size(), i, c);
        if (len == 0) {
            // One bad byte becomes one U+FFFD and decoding resumes at the next, so a cut-off E2 82
            // counts as two characters.
            c = 0xFFFD;
            len = 1;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

// Folding replaces characters in place, so an index here is also the index in decode_u32(text).
std::u32string fold_to_u32(std::string_view text) {
    std::u32string out = decode_u32(text);
    for (auto& c : out) c = fold_char(c);
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    char buf[4];
    for (char32_t c : text) out.append(buf, put_utf8(c, buf));
    return out;
}

}  // namespace velmora::notes::search
