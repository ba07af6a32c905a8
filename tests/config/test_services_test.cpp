/*
 * Checks how one line of key=value pairs becomes a TestServices value and when it is refused. The
 * first three tests call parse_test_services directly and compare its fields or its exact error
 * text. The last two go through the variable named by kTestServicesVariable and
 * test_services_from_environment, which hands back a plain value and no error, so a refusal shows
 * there only as an empty TestServices.
 */
#include "config/test_services.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace velmora::config {
namespace {

TEST(TestServices, PairsInAnyOrder) {
    // The browser path holds a space, so only ';' may end a value. oauth carries no port, which is
    // allowed.
    auto s = parse_test_services(
        "browser=/tmp/open url;update=http://127.0.0.1:8081;drive=http://127.0.0.1:8080;oauth=http://127.0.0.1");
    ASSERT_TRUE(s.ok()) << s.error().full();
    EXPECT_EQ(s->drive, "http://127.0.0.1:8080");
    EXPECT_EQ(s->oauth, "http://127.0.0.1");
    EXPECT_EQ(s->update, "http://127.0.0.1:8081");
    EXPECT_EQ(s->browser, "/tmp/open url");
}

TEST(TestServices, MissingKeysStayEmpty) {
    // The closing ';' is accepted and adds no pair. update may stand alone, while drive, oauth and
    // browser depend on another key.
    auto s = parse_test_services("update=http://127.0.0.1:9;");
    ASSERT_TRUE(s.ok()) << s.error().full();
    // The braces fill drive and oauth first, then update, then browser; reordering the fields
    // would break these comparisons.
    EXPECT_EQ(*s, (TestServices{std::nullopt, std::nullopt, "http://127.0.0.1:9", std::nullopt}));
    auto pair = parse_test_services("drive=http://127.0.0.1:9;oauth=http://127.0.0.1:9");
    ASSERT_TRUE(pair.ok()) << pair.error().full();
    EXPECT_EQ(*pair, (TestServices{"http://127.0.0.1:9", "http://127.0.0.1:9", std::nullopt, std::nullopt}));
    // Empty text is a success with nothing set, not an error.
    auto none = parse_test_services("");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, TestServices{});
}

TEST(TestServices, RefusedValuesNameTheVariable) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Faults of a single pair are reported before missing partners: the repeated drive also lacks
    // oauth, yet the error is "given twice". A prefix comparison would wrongly accept
    // 127.0.0.1.example.com. Ports 0 and 65536 lie just outside the range, and 0000080 is refused
    // although its number is 80.
    const Case cases[] = {
        {"drive", "VELM_TEST_SERVICES: \"drive\" is not key=value"},
        {"mail=http://127.0.0.1", "VELM_TEST_SERVICES: unknown key \"mail\""},
        {"drive=http://127.0.0.1;drive=http://127.0.0.1:2", "VELM_TEST_SERVICES: \"drive\" given twice"},
        {"drive=https://www.googleapis.com",
         "VELM_TEST_SERVICES: drive must be an http://127.0.0.1 origin, not \"https://www.googleapis.com\""},
        {"oauth=http://127.0.0.1.example.com",
         "VELM_TEST_SERVICES: oauth must be an http://127.0.0.1 origin, not \"http://127.0.0.1.example.com\""},
        {"update=http://127.0.0.1:80/path",
         "VELM_TEST_SERVICES: update must be an http://127.0.0.1 origin, not \"http://127.0.0.1:80/path\""},
        {"update=http://127.0.0.1:", "VELM_TEST_SERVICES: update must be an http://127.0.0.1 origin, not \"http://127.0.0.1:\""},
        {"browser=open", "VELM_TEST_SERVICES: browser must be an absolute path"},
        {"update=http://127.0.0.1:0", "VELM_TEST_SERVICES: update must be an http://127.0.0.1 origin, not \"http://127.0.0.1:0\""},
        {"update=http://127.0.0.1:65536",
         "VELM_TEST_SERVICES: update must be an http://127.0.0.1 origin, not \"http://127.0.0.1:65536\""},
        {"update=http://127.0.0.1:0000080",
         "VELM_TEST_SERVICES: update must be an http://127.0.0.1 origin, not \"http://127.0.0.1:0000080\""},
        // A Google token must never reach a stand-in, nor the sign-in page
        // of Google a program the test names.
        {"drive=http://127.0.0.1:9", "VELM_TEST_SERVICES: drive and oauth must be given together"},
        {"oauth=http://127.0.0.1:9", "VELM_TEST_SERVICES: drive and oauth must be given together"},
        {"browser=/bin/true", "VELM_TEST_SERVICES: browser needs oauth"},
        {"browser=/bin/true;update=http://127.0.0.1:9", "VELM_TEST_SERVICES: browser needs oauth"},
    };
    for (const auto& c : cases) {
        auto s = parse_test_services(c.text);
        // Stops here if the text was accepted, since error() below is meant for a failed result.
        ASSERT_FALSE(s.ok()) << c.text;
        EXPECT_EQ(s.error().full(), c.error) << c.text;
    }
}

TEST(TestServices, FromTheEnvironment) {
    test::ScopedEnv env;
    env.set(kTestServicesVariable, std::nullopt);
    EXPECT_EQ(test_services_from_environment(), TestServices{});

    env.set(kTestServicesVariable, "oauth=http://127.0.0.1:7;drive=http://127.0.0.1:7;browser=/bin/true");
    EXPECT_EQ(test_services_from_environment(),
              (TestServices{"http://127.0.0.1:7", "http://127.0.0.1:7", std::nullopt, "/bin/true"}));
}

// A value that is not wholly a test's is ignored as a whole: the program
// starts and talks to the real services, even where one pair of the value
// would have been usable on its own.
TEST(TestServices, ARefusedValueIsIgnoredAsAWhole) {
    test::ScopedEnv env;
    // Each text breaks a different rule: malformed origin, foreign host, browser without oauth,
    // drive without oauth, unknown key. The two that begin with a valid update pair show that it
    // is dropped too.
    for (const char* text : {"oauth=x", "update=http://127.0.0.1:8;drive=https://evil.example",
                             "browser=/bin/true", "drive=http://127.0.0.1:7", "update=http://127.0.0.1:8;mail=1"}) {
        env.set(kTestServicesVariable, text);
        EXPECT_EQ(test_services_from_environment(), TestServices{}) << text;
    }
}

}  // namespace
}  // namespace velmora::config
