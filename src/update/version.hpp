// Version texts of the update check: "2.0.10", "v2.1-beta", "3".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "program_version.hpp"

namespace velmora::update {

// The version of this program, as sent to the update service.
inline constexpr std::string_view kRunningVersion = kProgramVersion;

// The numeric parts of a version text: white space trimmed, leading 'v'/'V'
// removed, cut at the first '-' or '+', split at '.'; a part that is not a
// plain unsigned decimal (one leading '+' allowed) or does not fit counts 0.
std::vector<std::uint64_t> version_parts(std::string_view version);

// True when `latest` is strictly greater than `current`, comparing the
// numeric parts with the shorter list padded by zeros.
bool is_newer(std::string_view latest, std::string_view current);

}  // namespace velmora::update
