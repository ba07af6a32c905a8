/*
 * Translates the settings' enum values to their text spellings and back. Each enum has one
 * constexpr table that serves both directions, so the two can't drift apart. The spelling
 * overloads and parse_spelling specializations only choose the table for their type and hand it to
 * the two search templates.
 */
#include "config/enums.hpp"

#include <array>
#include <utility>

namespace velmora::config {
namespace {

// N is written out at each table and must equal its number of rows: too small does not compile,
// too large leaves trailing rows with empty text.
template <class E, std::size_t N>
using Spellings = std::array<std::pair<E, std::string_view>, N>;

constexpr Spellings<Language, 2> kLanguage{{{Language::Zh, "zh"}, {Language::En, "en"}}};
constexpr Spellings<ThemeChoice, 3> kTheme{
    {{ThemeChoice::System, "system"}, {ThemeChoice::Light, "light"}, {ThemeChoice::Dark, "dark"}}};
constexpr Spellings<ColorScheme, 3> kScheme{
    {{ColorScheme::Blue, "blue"}, {ColorScheme::Red, "red"}, {ColorScheme::Gray, "gray"}}};
constexpr Spellings<StartupOpen, 2> kStartup{
    {{StartupOpen::Todo, "todo"}, {StartupOpen::LastNote, "last_note"}}};
constexpr Spellings<DeleteProtection, 3> kDelete{{{DeleteProtection::Confirm, "confirm"},
                                                  {DeleteProtection::TypeName, "type_name"},
                                                  {DeleteProtection::None, "none"}}};
// With a single row, every other text parses to nullopt.
constexpr Spellings<ConflictPolicy, 1> kConflict{{{ConflictPolicy::KeepBoth, "keep_both"}}};

// A value missing from the table gets the first row's spelling, for example "system" for a
// ThemeChoice, so the order of rows matters.
template <class E, std::size_t N>
std::string_view find_spelling(const Spellings<E, N>& table, E v) {
    for (const auto& [value, text] : table)
        if (value == v) return text;
    return table[0].second;
}

// The match is exact, with no trimming or case folding: "dark" gives ThemeChoice::Dark, "Dark"
// gives nullopt, and the default is left to the caller.
template <class E, std::size_t N>
std::optional<E> find_value(const Spellings<E, N>& table, std::string_view text) {
    for (const auto& [value, spelled] : table)
        if (spelled == text) return value;
    return std::nullopt;
}

}  // namespace

std::string_view spelling(Language v) { return find_spelling(kLanguage, v); }
std::string_view spelling(ThemeChoice v) { return find_spelling(kTheme, v); }
std::string_view spelling(ColorScheme v) { return find_spelling(kScheme, v); }
std::string_view spelling(StartupOpen v) { return find_spelling(kStartup, v); }
std::string_view spelling(DeleteProtection v) { return find_spelling(kDelete, v); }
std::string_view spelling(ConflictPolicy v) { return find_spelling(kConflict, v); }

template <>
std::optional<Language> parse_spelling<Language>(std::string_view t) { return find_value(kLanguage, t); }
template <>
std::optional<ThemeChoice> parse_spelling<ThemeChoice>(std::string_view t) { return find_value(kTheme, t); }
template <>
std::optional<ColorScheme> parse_spelling<ColorScheme>(std::string_view t) { return find_value(kScheme, t); }
template <>
std::optional<StartupOpen> parse_spelling<StartupOpen>(std::string_view t) { return find_value(kStartup, t); }
template <>
std::optional<DeleteProtection> parse_spelling<DeleteProtection>(std::string_view t) {
    return find_value(kDelete, t);
}
template <>
std::optional<ConflictPolicy> parse_spelling<ConflictPolicy>(std::string_view t) {
    return find_value(kConflict, t);
}

}  // namespace velmora::config
