#include "sync/database/time_stamp.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velmora::sync::database {

namespace {

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in Unix seconds: the
// range that four-digit years can show.
constexpr std::int64_t kFirstStamp = -62167219200;
constexpr std::int64_t kLastStamp = 253402300799;

}  // namespace

std::string unix_time_stamp(std::int64_t unix_seconds) {
    using namespace std::chrono;
    const sys_seconds secs{seconds{std::clamp(unix_seconds, kFirstStamp, kLastStamp)}};
    // floor keeps moments before 1970 in the right day as well.
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string time_stamp(std::chrono::system_clock::time_point at) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(at);
    return unix_time_stamp(secs.time_since_epoch().count());
}

std::string now_stamp() { return time_stamp(std::chrono::system_clock::now()); }

}  // namespace velmora::sync::database
