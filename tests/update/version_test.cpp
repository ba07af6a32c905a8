/*
 * Checks how a version text is cut into numbers, then how such lists compare with the running
 * version.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

TEST(UpdateVersion, PartsReadLikeTheServiceWritesThem) {
    using P = std::vector<std::uint64_t>;
    // A leading v and spaces are dropped, and the text ends at the first '-' or '+'. A part that
    // is not wholly digits, is empty or does not fit 64 bits becomes 0, so "1.2a" gives 1, 0 and
    // not 1, 2.
    EXPECT_EQ(version_parts(" v2.0.10 "), (P{2, 0, 10}));
    EXPECT_EQ(version_parts("VV2.1-beta.3"), (P{2, 1}));
    EXPECT_EQ(version_parts("2.0.6+build7"), (P{2, 0, 6}));
    EXPECT_EQ(version_parts("2.x"), (P{2, 0}));
    EXPECT_EQ(version_parts(""), (P{0}));
    EXPECT_EQ(version_parts("1..2"), (P{1, 0, 2}));
    EXPECT_EQ(version_parts("99999999999999999999.1"), (P{0, 1}));  // does not fit
    EXPECT_EQ(version_parts("1.2a"), (P{1, 0}));
}

TEST(UpdateVersion, NewerAgainstTheRunningVersion) {
    struct Case {
        const char* latest;
        bool newer;
    };
    const Case cases[] = {
        {"2.0.10", true}, {"V2.0.6", false}, {"2.0.6.0", false}, {"2.0.6+build7", false},
        {"2.1-beta", true}, {"3", true},     {"2.x", false},     {"", false},
        {"2.0.5", false}, {"2.0.6.1", true}, {"1.99.99", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer(c.latest, "2.0.6"), c.newer) << c.latest;
    }
    EXPECT_EQ(kRunningVersion, "2.0.6");
}

}  // namespace
}  // namespace velmora::update
