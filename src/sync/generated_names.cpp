/*
 * Turns a name into its numbered variant: the tail is built first, so that fit_name shortens only
 * the stem.
 */
#include "sync/generated_names.hpp"

#include <fmt/format.h>

#include "notes/names.hpp"

namespace velmora::sync {

std::string numbered_name(std::string_view name, unsigned n) {
    auto parts = notes::paths::split_extension(name);
    std::string tail = fmt::format(" ({}){}", n, parts.extension.value_or(std::string_view{}));
    return notes::paths::fit_name(parts.stem, tail);
}

}  // namespace velmora::sync
