#include "config/test_services.hpp"

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace velmora::config {
namespace {

TEST(TestServices, PairsInAnyOrder) {
    auto s = parse_test_services(
        "browser=/tmp/open url;update=http://127.0.0.1:8081;drive=http://127.0.0.1:8080;oauth=http://127.0.0.1");
    ASSERT_TRUE(s.ok()) << s.error().full();
    EXPECT_EQ(s->drive, "http://127.0.0.1:8080");
    EXPECT_EQ(s->oauth, "http://127.0.0.1");
    EXPECT_EQ(s->update, "http://127.0.0.1:8081");
    EXPECT_EQ(s->browser, "/tmp/open url");
}

TEST(TestServices, MissingKeysStayEmpty) {
    auto s = parse_test_services("drive=http://127.0.0.1:9;");
    ASSERT_TRUE(s.ok()) << s.error().full();
    EXPECT_EQ(*s, (TestServices{"http://127.0.0.1:9", std::nullopt, std::nullopt, std::nullopt}));
    auto none = parse_test_services("");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, TestServices{});
}

TEST(TestServices, RefusedValuesNameTheVariable) {
    struct Case {
        const char* text;
        const char* error;
    };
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
    };
    for (const auto& c : cases) {
        auto s = parse_test_services(c.text);
        ASSERT_FALSE(s.ok()) << c.text;
        EXPECT_EQ(s.error().full(), c.error) << c.text;
    }
}

TEST(TestServices, FromTheEnvironment) {
    test::ScopedEnv env;
    env.set(kTestServicesVariable, std::nullopt);
    auto absent = test_services_from_environment();
    ASSERT_TRUE(absent.ok());
    EXPECT_EQ(*absent, TestServices{});

    env.set(kTestServicesVariable, "oauth=http://127.0.0.1:7");
    auto given = test_services_from_environment();
    ASSERT_TRUE(given.ok());
    EXPECT_EQ(given->oauth, "http://127.0.0.1:7");

    env.set(kTestServicesVariable, "oauth=x");
    EXPECT_FALSE(test_services_from_environment().ok());
}

}  // namespace
}  // namespace velmora::config
