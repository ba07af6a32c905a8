/*
 * Reads the settings text without an XML parser: the text is cut into slices, each running from
 * one "<add" to the next, and attr_value looks for the key and the value inside one slice. A slice
 * lacking either is passed over, so an unusable entry costs nothing but itself. Recognised keys
 * fill the config in file order, and fields whose key does not occur stay empty.
 */
#include "legacy/legacy_config.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "utils/trim.hpp"

namespace velmora::legacy {

namespace {

// Every occurrence of `from`, left to right, replaced by `to`; the
// replacements are not searched again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0;;) {
        const auto hit = s.find(from, at);
        out.append(s.substr(at, hit == std::string_view::npos ? hit : hit - at));
        if (hit == std::string_view::npos) return out;
        out.append(to);
        at = hit + from.size();
    }
}

std::optional<float> positive_float(std::string_view text) {
    text = utils::trim_space(text);
    // from_chars takes no leading plus sign, so one is removed; "+-5" then parses as -5 and fails
    // the range test below.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12px" stops at "p" and gives none.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also accepts "inf" and "nan", which a font size must not be.
    if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> attr_value(std::string_view element, std::string_view name) {
    const std::string opener = std::string(name) + "=\"";
    const auto start = element.find(opener);
    if (start == std::string_view::npos) return std::nullopt;
    const auto from = start + opener.size();
    const auto end = element.find('"', from);
    if (end == std::string_view::npos) return std::nullopt;
    std::string value(element.substr(from, end - from));
    value = replace_all(value, "&lt;", "<");
    value = replace_all(value, "&gt;", ">");
    value = replace_all(value, "&quot;", "\"");
    value = replace_all(value, "&apos;", "'");
    // The ampersand comes last so that its result is not decoded again: "&amp;lt;" becomes "&lt;",
    // not "<".
    return replace_all(value, "&amp;", "&");
}

LegacyConfig parse_legacy_config(std::string_view text) {
    LegacyConfig config;
    constexpr std::string_view marker = "<add";
    auto at = text.find(marker);
    while (at != std::string_view::npos) {
        const auto next = text.find(marker, at + marker.size());
        // In "<add A<add B" the first marker is at 0 and the next at 6, so the slice is the 6 - 0
        // - 4 = 2 characters " A".
        const auto element = text.substr(at + marker.size(), next == std::string_view::npos ? next : next - at - marker.size());
        // Moved on before the `continue` below, which would otherwise repeat the same element
        // forever.
        at = next;
        const auto key = attr_value(element, "key");
        const auto value = attr_value(element, "value");
        if (!key || !value) continue;
        if (*key == "SEARCH") {
            std::string_view rest = *value;
            while (true) {
                const auto bar = rest.find('|');
                const std::string piece(rest.substr(0, bar));
                // "a||b|a" adds "a" and "b"; the check covers pieces from earlier SEARCH elements
                // too.
                if (!piece.empty() && std::find(config.search_history.begin(), config.search_history.end(), piece) ==
                                          config.search_history.end()) {
                    config.search_history.push_back(piece);
                }
                if (bar == std::string_view::npos) break;
                rest.remove_prefix(bar + 1);
            }
        } else if (*key == "LANGUAGE") {
            config.language = utils::trim_space(*value) == "EN" ? config::Language::En : config::Language::Zh;
        } else if (*key == "FONT_SIZE") {
            config.font_size = positive_float(*value);
        }
    }
    return config;
}

}  // namespace velmora::legacy
