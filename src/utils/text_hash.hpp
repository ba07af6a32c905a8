// A hash for tables keyed by std::string that may be searched with any
// text (std::string_view, const char*) without building a string first.
// Use with std::equal_to<>.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace velmora::utils {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace velmora::utils
