// Small Unicode helpers over UTF-8 text (backed by ICU).
#pragma once

#include <string>
#include <string_view>

namespace velmora::utils {

// True for characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// The text without Unicode white space at either end. Invalid UTF-8 bytes
// are never trimmed.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velmora::utils
