// The settings' enumerations. Each is one byte whose value is the
// variant's position; the settings file spells them in lower case with
// underscores ("zh", "last_note", "keep_both").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::config {

enum class Language : std::uint8_t { Zh = 0, En = 1 };
enum class ThemeChoice : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class ColorScheme : std::uint8_t { Blue = 0, Red = 1, Gray = 2 };
enum class StartupOpen : std::uint8_t { Todo = 0, LastNote = 1 };
enum class DeleteProtection : std::uint8_t { Confirm = 0, TypeName = 1, None = 2 };
enum class ConflictPolicy : std::uint8_t { KeepBoth = 0 };

// The file spelling of a value.
std::string_view spelling(Language v);
std::string_view spelling(ThemeChoice v);
std::string_view spelling(ColorScheme v);
std::string_view spelling(StartupOpen v);
std::string_view spelling(DeleteProtection v);
std::string_view spelling(ConflictPolicy v);

// The value of an exact spelling, or nothing for any other text.
template <class E>
std::optional<E> parse_spelling(std::string_view text);

}  // namespace velmora::config
