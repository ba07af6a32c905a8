/*
 * Turns a stored RFC 3339 time into local time for display, and formats the current time as a
 * compact stamp. display_time parses the text to UTC seconds with a Scanner that walks it from
 * left to right, then passes them to format_local, which file_timestamp uses too. Text that does
 * not parse completely is returned as it was stored.
 */
#include "utils/time.hpp"

#include <chrono>
#include <ctime>
#include <optional>

#include <date/date.h>

namespace velmora::utils {

namespace {

// A failed read leaves pos_ where it was, so the parser can try another alternative at the same
// place, as it does for "Z", "+" and "-".
class Scanner {
public:
    explicit Scanner(std::string_view s) : s_(s) {}
    // Needs exactly n digits. The calls here pass 2 or 4, so the int cannot overflow.
    std::optional<int> digits(std::size_t n) {
        if (pos_ + n > s_.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = s_[pos_ + i];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        pos_ += n;
        return v;
    }
    bool lit(char c) {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool one_of(std::string_view cs) {
        if (pos_ < s_.size() && cs.find(s_[pos_]) != std::string_view::npos) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool skip_digits() {
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    bool done() const { return pos_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Seconds since the epoch of an RFC 3339 date-time, or none.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    Scanner sc(text);
    const auto y = sc.digits(4);
    if (!y || !sc.lit('-')) return std::nullopt;
    const auto mo = sc.digits(2);
    if (!mo || !sc.lit('-')) return std::nullopt;
    const auto d = sc.digits(2);
    if (!d || !sc.one_of("Tt ")) return std::nullopt;
    const auto h = sc.digits(2);
    if (!h || !sc.lit(':')) return std::nullopt;
    const auto mi = sc.digits(2);
    if (!mi || !sc.lit(':')) return std::nullopt;
    const auto se = sc.digits(2);
    if (!se) return std::nullopt;
    // A fraction needs at least one digit after the point; its value is dropped, not rounded.
    if (sc.lit('.') && !sc.skip_digits()) return std::nullopt;
    int offset = 0;
    if (!sc.one_of("Zz")) {
        int sign;
        if (sc.lit('+'))
            sign = 1;
        else if (sc.lit('-'))
            sign = -1;
        else
            return std::nullopt;
        const auto oh = sc.digits(2);
        if (!oh || !sc.lit(':')) return std::nullopt;
        const auto om = sc.digits(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offset = sign * (*oh * 3600 + *om * 60);
    }
    if (!sc.done()) return std::nullopt;
    const date::year_month_day ymd{date::year{*y}, date::month{static_cast<unsigned>(*mo)},
                                   date::day{static_cast<unsigned>(*d)}};
    // A leap second (":60") is accepted and counts as the next second.
    if (!ymd.ok() || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
    // The ok() check above has already refused dates such as 30 February, so the conversion gets a
    // real calendar day.
    const auto days = date::sys_days(ymd).time_since_epoch().count();
    // The offset is subtracted to reach UTC: "1970-01-02T01:00:00+01:00" gives 86400 + 3600 - 3600
    // = 86400. The days are widened first, as the product for late years exceeds 32 bits.
    return static_cast<std::int64_t>(days) * 86400 + *h * 3600 + *mi * 60 + *se - offset;
}

std::string format_local(std::time_t t, const char* format) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[64];
    // strftime returns 0 when the result does not fit, which yields an empty string. The formats
    // used here need 19 and 15 characters; a longer one must still fit the buffer.
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

}  // namespace

std::string display_time(std::string_view stored) {
    const auto secs = parse_rfc3339(stored);
    if (!secs) return std::string(stored);
    return format_local(static_cast<std::time_t>(*secs), "%Y-%m-%d %H:%M:%S");
}

std::string file_timestamp() {
    return format_local(std::time(nullptr), "%Y%m%d_%H%M%S");
}

}  // namespace velmora::utils
