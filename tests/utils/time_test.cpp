/*
 * Checks that display_time turns timestamps with a zone into local time and returns other input
 * unchanged, and that file_timestamp has a fixed digit layout. The fixture pins the process-wide
 * time zone, so expected values don't depend on the host.
 */
#include "utils/time.hpp"

#include <cstdlib>
#include <ctime>
#include <regex>

#include <gtest/gtest.h>

namespace velmora::utils {
namespace {

// Runs the test body with the local time zone set to UTC+8.
class TimeInTaipei : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        had_tz_ = old != nullptr;
        // Copied, since the setenv below may invalidate the pointer from getenv.
        if (old) old_tz_ = old;
        // POSIX TZ offsets are positive west of UTC, so -8 means UTC+8.
        setenv("TZ", "<+08>-8", 1);
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            setenv("TZ", old_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(TimeInTaipei, DisplayTimeConvertsToLocal) {
    // With -05:30, 03:04:05 is 08:34:05 UTC and so 16:34:05 local. Fractions are dropped, and an
    // impossible date such as 2023-02-29 comes back as is.
    const std::pair<std::string, std::string> cases[] = {
        {"2024-01-02T03:04:05Z", "2024-01-02 11:04:05"},
        {"2024-01-02T03:04:05.678+00:00", "2024-01-02 11:04:05"},
        {"2024-01-02T03:04:05-05:30", "2024-01-02 16:34:05"},
        {"2024-01-02t20:00:00z", "2024-01-03 04:00:00"},
        {"2024-02-29T00:00:00+08:00", "2024-02-29 00:00:00"},
        {"yesterday", "yesterday"},
        {"", ""},
        {"2024-01-02 03:04", "2024-01-02 03:04"},
        {"2023-02-29T00:00:00Z", "2023-02-29T00:00:00Z"},
        {"2024-01-02T03:04:05", "2024-01-02T03:04:05"},
        {"2024-01-02T03:04:05Zjunk", "2024-01-02T03:04:05Zjunk"},
        {"2024-01-02T03:04:05.Z", "2024-01-02T03:04:05.Z"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(display_time(in), want) << "input: " << in;
}

TEST(FileTimestamp, Form) {
    const std::string s = file_timestamp();
    EXPECT_TRUE(std::regex_match(s, std::regex(R"(\d{8}_\d{6})"))) << s;
}

}  // namespace
}  // namespace velmora::utils
