#include "sync/database/time_stamp.hpp"

#include <fmt/format.h>

namespace velmora::sync::database {

std::string time_stamp(std::chrono::system_clock::time_point at) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(at);
    // floor keeps moments before 1970 in the right second as well.
    const auto days = std::chrono::floor<std::chrono::days>(secs);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss hms{secs - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::string now_stamp() { return time_stamp(std::chrono::system_clock::now()); }

}  // namespace velmora::sync::database
