/*
 * Checks, decodes and encodes UTF-8 by hand. Validation, lossy decoding and code point reading all
 * rest on scan, so they agree on what is well-formed. The two functions that map between bytes and
 * characters look only at the top two bits of a byte, and so count on valid text.
 */
#include "utils/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmora::utils {

namespace {

// Length of the maximal prefix of an ill-formed sequence starting at pos
// that could begin a valid sequence (at least 1): the unit of replacement.
// Returns the full length with `valid` set when the sequence is complete.
std::size_t scan(std::string_view s, std::size_t pos, bool& valid) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(pos);
    valid = false;
    if (c < 0x80) {
        valid = true;
        return 1;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would give a
        // surrogate (ED A0 80 is U+D800).
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        // F0 needs at least 90 to reach U+10000, and F4 may go no higher than 8F, which ends at
        // U+10FFFF.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) return i - pos;
        const unsigned char x = b(i);
        const unsigned char l = k == 0 ? lo : 0x80;
        const unsigned char h = k == 0 ? hi : 0xBF;
        // The offending byte is left out of the length, so the caller looks at it afresh: E2 82 41
        // gives 2, and the 41 survives as "A".
        if (x < l || x > h) return i - pos;
    }
    valid = true;
    return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos) {
    if (pos >= bytes.size()) return 0;
    bool valid = false;
    const std::size_t n = scan(bytes, pos, valid);
    return valid ? n : 0;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Fast path over ASCII runs, eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, sizeof word);
            // No top bit set means eight ASCII bytes, whatever the machine's byte order.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        const std::size_t n = scan(bytes, i, valid);
        if (!valid) return false;
        i += n;
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes, bool* lossy) {
    bool replaced = false;
    std::string out;
    if (is_valid_utf8(bytes)) {
        out.assign(bytes);
    } else {
        out.reserve(bytes.size() + 16);
        std::size_t i = 0;
        while (i < bytes.size()) {
            bool valid = false;
            const std::size_t n = scan(bytes, i, valid);
            if (valid) {
                out.append(bytes.substr(i, n));
            } else {
                out.append("\xEF\xBF\xBD");
                replaced = true;
            }
            i += n;
        }
    }
    if (lossy) *lossy = replaced;
    return out;
}

std::size_t utf8_floor_boundary(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text.size();
    // text[n] is the first byte left out; if it continues a character, the cut moves back to that
    // character's start. For C3 A9 with a limit of 1, the result is 0.
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
        // One byte is skipped, not the whole bad unit: a lone E2 82 yields two U+FFFD here but one
        // in to_utf8_lossy. At the end of the text i still moves, so loops must test i first.
        ++i;
        return 0xFFFD;
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    // The lead byte gives the high bits and each later byte six more: E2 82 AC goes 0x2, 0x82,
    // 0x20AC.
    char32_t cp = n == 1 ? byte(0) : n == 2 ? byte(0) & 0x1F : n == 3 ? byte(0) & 0x0F : byte(0) & 0x07;
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
    i += n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf8_byte_of_char(std::string_view text, std::size_t index) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only bytes that start a character are counted: in C3 A9 61, index 1 gives offset 2, and
        // index 2 or more gives the size, 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (n == index) return i;
        ++n;
    }
    return text.size();
}

}  // namespace velmora::utils
