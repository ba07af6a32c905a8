// Time texts: stored times shown to people, and stamps for file names.
#pragma once

#include <string>
#include <string_view>

namespace velmora::utils {

// An RFC 3339 time ("2024-01-02T03:04:05Z", fractions and offsets
// allowed) as local time "%Y-%m-%d %H:%M:%S"; any other text unchanged.
std::string display_time(std::string_view stored);

// The current local time as "%Y%m%d_%H%M%S" (e.g. "20240501_134509").
std::string file_timestamp();

}  // namespace velmora::utils
