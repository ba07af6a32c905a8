// The interface texts: two parallel tables, Traditional Chinese and
// English, 247 entries each. Entry i of ZH translates entry i of EN.
// Interface code reads entry i of the live language's table when it draws.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "config/enums.hpp"

namespace velmora::i18n {

inline constexpr std::size_t kTextCount = 247;
using Table = std::array<std::string_view, kTextCount>;

extern const Table ZH;
extern const Table EN;

// Chinese for Language::Zh (0); English for every other value.
const Table& texts(config::Language lang);

}  // namespace velmora::i18n
