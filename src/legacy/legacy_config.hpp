// The legacy product's settings file, "Calvora.exe.config": an XML file of
// <add key="..." value="..."/> elements, searched as plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/enums.hpp"

namespace velmora::legacy {

struct LegacyConfig {
    std::vector<std::string> search_history;  // file order, no duplicates or empty entries
    std::optional<float> font_size;           // always finite and > 0 when present
    std::optional<config::Language> language;
};

// SEARCH (values split at '|', merged), LANGUAGE ("EN" trimmed gives
// English, anything else Chinese) and FONT_SIZE (a positive decimal); a
// later LANGUAGE or FONT_SIZE replaces an earlier one, an invalid font size
// included. Other keys are ignored.
LegacyConfig parse_legacy_config(std::string_view text);

// The value of the first `name="..."` in one element's text with the five
// XML entities replaced (&lt; &gt; &quot; &apos; &amp;, in that order, each
// over the whole value); none without such an attribute or closing quote.
std::optional<std::string> attr_value(std::string_view element, std::string_view name);

}  // namespace velmora::legacy
