// The time form that the sync stamps into sync.db: UTC, RFC 3339, whole
// seconds, suffix "Z" ("2024-05-01T09:30:00Z"). Fixed width, so comparing
// two stamps as texts orders them in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::sync::database {

// The stamp of a moment; fractions of a second are dropped.
std::string time_stamp(std::chrono::system_clock::time_point at);

// The stamp of a moment given in seconds since 1970; moments outside the
// years 0000 to 9999 are clamped to the first or last second of that range.
std::string unix_time_stamp(std::int64_t unix_seconds);

// The stamp of the current moment of the system clock.
std::string now_stamp();

}  // namespace velmora::sync::database
