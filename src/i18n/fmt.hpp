// Fills the named placeholders ("{n}", "{t}") of a text.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::i18n {

using FmtArg = std::pair<std::string_view, std::string_view>;

// For each (key, value) pair in order, replaces every "{key}" in the text
// so far by value. Unknown placeholders stay as they are; a value holding
// the pattern of a later pair is replaced again by that pair.
std::string fmt(std::string_view tmpl, std::span<const FmtArg> args);
std::string fmt(std::string_view tmpl, std::initializer_list<FmtArg> args);

}  // namespace velmora::i18n
