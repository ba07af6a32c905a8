/*
 * Checks how the filter string given to init sets levels by logger name, read through level_for
 * and from a logger created earlier.
 */
#include <gtest/gtest.h>

#include "utils/log.hpp"

using velmora::log::level_for;

TEST(LogFilter, LongestTargetPrefixWins) {
    velmora::log::init("velmora=info,warn,velmora::sync=debug", "never");
    EXPECT_EQ(level_for("velmora"), spdlog::level::info);
    EXPECT_EQ(level_for("velmora::app"), spdlog::level::info);
    EXPECT_EQ(level_for("velmora::sync::worker"), spdlog::level::debug);
    // A prefix must end at a :: boundary and match case, so this name and the next get the bare
    // warn.
    EXPECT_EQ(level_for("velmoraX"), spdlog::level::warn);
    EXPECT_EQ(level_for("Velmora"), spdlog::level::warn);
    EXPECT_EQ(level_for("hyper"), spdlog::level::warn);
}

TEST(LogFilter, AppliesToExistingLoggersAndIgnoresJunk) {
    auto logger = velmora::log::get("velmora::test::existing");
    velmora::log::init("bogus,velmora::test=error,=info,x=nonsense", "auto");
    EXPECT_EQ(logger->level(), spdlog::level::err);
    EXPECT_EQ(level_for("other"), spdlog::level::info);
    // A later init replaces the filter, taking the held logger from err to info.
    velmora::log::init("velmora=info,warn", "auto");
    EXPECT_EQ(logger->level(), spdlog::level::info);
}
