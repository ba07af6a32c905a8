// The search's case fold: each character becomes its Unicode lower-case
// mapping when that mapping is one character, and stays as it is
// otherwise, so a folded text has exactly as many characters as the
// original and positions found in it are positions in the original.
// (Names and paths use a different fold, RelPath::key.)
#pragma once

#include <string>
#include <string_view>

namespace velmora::notes::search {

char32_t fold_char(char32_t c);

enum class FoldOutcome {
    Ok,             // out holds the fold, byte for byte aligned with the input
    LengthChanged,  // some character folds to one of another UTF-8 length
    Invalid,        // the input is not valid UTF-8
};

// Folds UTF-8 text into `out` (resized to the input's size). Only an Ok
// result leaves `out` usable.
FoldOutcome fold_aligned(std::string_view text, std::string& out);

// True when `hay` contains `needle` with ASCII letters compared without
// case; `needle` is ASCII in lower case. A quick test that rules texts out:
// for an ASCII needle it agrees with the fold above on every text without
// a KELVIN SIGN (the one non-ASCII character that folds into ASCII).
bool ascii_icase_contains(std::string_view hay, std::string_view needle);

// True when no other character folds into c and c folds to itself: a
// text matches it only where it holds c itself (CJK, digits, most signs).
bool is_caseless(char32_t c);

// The longest run of caseless characters of a folded needle, as UTF-8
// (empty when there is none). A text without these bytes cannot match.
std::string caseless_core(std::string_view folded_needle);

// The fold of valid UTF-8 text as UTF-32, one element per character.
std::u32string fold_to_u32(std::string_view text);
// Valid UTF-8 text as UTF-32.
std::u32string decode_u32(std::string_view text);
// UTF-32 back to UTF-8.
std::string encode_utf8(std::u32string_view text);

}  // namespace velmora::notes::search
