/*
 * Decodes UTF-8 inward from each end with ICU's macros and narrows the view without copying, so
 * the result points into the caller's bytes and must not outlive them.
 */
#include "utils/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace velmora::utils {

bool is_unicode_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_unicode_space(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto len = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < len) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, len, c);
        // ICU sets c negative for an ill-formed sequence, which ends the trimming on this side.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = len;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace velmora::utils
