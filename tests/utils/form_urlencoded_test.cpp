/*
 * Checks form encoding and parsing against fixed texts, then runs one into the other, where the
 * same pairs must come back.
 */
#include "utils/form_urlencoded.hpp"

#include <gtest/gtest.h>

namespace velmora::utils {
namespace {

TEST(FormUrlencoded, EncodesLikeTheUrlStandard) {
    // Encoding works on bytes, so 漢 becomes three escapes, one for each byte of its UTF-8 form.
    // The NUL case needs its length given, or the string would end before it began.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abcXYZ019*-._", "abcXYZ019*-._"},
        {"consent select_account", "consent+select_account"},
        {"http://127.0.0.1:4711", "http%3A%2F%2F127.0.0.1%3A4711"},
        {"a+b&c=d~e/f", "a%2Bb%26c%3Dd%7Ee%2Ff"},
        {"漢", "%E6%BC%A2"},
        {std::string("\0x", 2), "%00x"},
        {"", ""},
        {" a ", "+a+"},
        {"%%", "%25%25"},
        {"ab/cd/", "ab%2Fcd%2F"},
    };
    for (const auto& c : cases) EXPECT_EQ(form_encode(c.in), c.out) << c.in;
    EXPECT_EQ(form_serialize({{"grant_type", "refresh_token"}, {"refresh_token", "1//a b"}}),
              "grant_type=refresh_token&refresh_token=1%2F%2Fa+b");
}

TEST(FormUrlencoded, ParseDecodesAndKeepsOrderAndRepeats) {
    // "&&" adds no pair, "flag" gets an empty value, and the broken escapes "%zz" and "%4" stay as
    // they are.
    const FormPairs got = form_parse("code=4%2F0Ab+c&state=s1&&flag&state=s2&bad=%zz%4");
    const FormPairs want = {{"code", "4/0Ab c"}, {"state", "s1"}, {"flag", ""}, {"state", "s2"}, {"bad", "%zz%4"}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(form_parse("").empty());
}

TEST(FormUrlencoded, RoundTripsAnyBytes) {
    std::string all;
    // An int counter, since a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    const FormPairs pairs = {{all, all}, {"=&+", " "}};
    EXPECT_EQ(form_parse(form_serialize(pairs)), pairs);
}

}  // namespace
}  // namespace velmora::utils
