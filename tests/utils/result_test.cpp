/*
 * Checks that a failed Result gathers context around its root error while a successful one keeps
 * its value, and that an errno code becomes a readable cause.
 */
#include "utils/result.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace velmora {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return Error("not positive");
    return v;
}

TEST(Result, ContextWrapsOutermostFirst) {
    auto r = parse_positive(-1).context("reading a.txt").context("opening note");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), "opening note: reading a.txt: not positive");
    // message() gives just the newest context; the root cause stays last in chain().
    EXPECT_EQ(r.error().message(), "opening note");
    EXPECT_EQ(r.error().chain().back(), "not positive");
}

TEST(Result, ValuePassesThroughContext) {
    auto r = parse_positive(7).context("ignored");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, 7);
}

TEST(Result, ErrnoErrorNamesTheCause) {
    Status s = Error::from_errno("writing a.txt", ENOSPC);
    ASSERT_FALSE(s.ok());
    // The expected text is the C library's wording for ENOSPC.
    EXPECT_EQ(s.error().full(), "writing a.txt: No space left on device");
}

}  // namespace
}  // namespace velmora
