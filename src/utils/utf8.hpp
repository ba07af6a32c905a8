// UTF-8 checks and lossy decoding shared by note reading, names and the
// tree walk. Invalid input is never an error here: it is either reported
// (is_valid_utf8) or replaced by U+FFFD (to_utf8_lossy).
#pragma once

#include <string>
#include <string_view>

namespace velmora::utils {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong
// forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, every maximal invalid subsequence replaced by
// one U+FFFD (the substitution the Unicode standard recommends).
// `lossy` (when given) is set to whether anything was replaced.
std::string to_utf8_lossy(std::string_view bytes, bool* lossy = nullptr);

// Length in bytes of the well-formed UTF-8 sequence that starts at
// bytes[pos], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t pos);

// The largest n <= max_bytes such that text[0, n) ends on a character
// boundary (text is assumed to be valid UTF-8).
std::size_t utf8_floor_boundary(std::string_view text, std::size_t max_bytes);

// The code point that starts at text[i], moving i past it; U+FFFD (and
// one byte) where no well-formed sequence starts.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace velmora::utils
