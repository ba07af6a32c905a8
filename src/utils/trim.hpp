// Trimming ASCII white space (space, tab, line feed, carriage return, form
// feed, vertical tab) from both ends of a text.
#pragma once

#include <string_view>

namespace velmora::utils {

inline std::string_view trim_space(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

}  // namespace velmora::utils
