/*
 * Exercises the random values and encodings of a PKCE sign-in: the verifier and state by their
 * shape and by not repeating, the challenge and base64url by fixed answers, and the secret
 * comparison by small pairs.
 */
#include "sync/google_drive/pkce.hpp"

#include <set>

#include <gtest/gtest.h>

namespace velmora::sync::google_drive::auth {
namespace {

// True for an empty string as well, so callers check the length separately.
bool lower_hex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

TEST(Pkce, VerifierIsTwoVersion4UuidsInLowerHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto v = new_code_verifier();
        ASSERT_TRUE(v);
        ASSERT_EQ(v->size(), 64u);
        EXPECT_TRUE(lower_hex(*v)) << *v;
        // The version digit is at index 12 of each 32-digit UUID, so the second one's is at 32 +
        // 12 = 44.
        EXPECT_EQ((*v)[12], '4');
        EXPECT_EQ((*v)[44], '4');
        // The variant bits are binary 10, which leaves 8, 9, a or b as the digit at 16 and at 32 +
        // 16 = 48.
        EXPECT_NE(std::string("89ab").find((*v)[16]), std::string::npos) << *v;
        EXPECT_NE(std::string("89ab").find((*v)[48]), std::string::npos) << *v;
        seen.insert(*v);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(Pkce, StateIsOneUuidInLowerHex) {
    auto a = new_state();
    auto b = new_state();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_TRUE(lower_hex(*a));
    EXPECT_EQ((*a)[12], '4');
    EXPECT_NE(*a, *b);
}

TEST(Pkce, ChallengeMatchesTheRfc7636Example) {
    EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto v = new_code_verifier();
    ASSERT_TRUE(v);
    const std::string c = code_challenge(*v);
    // A SHA-256 digest is 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters
    // once padding is left off.
    EXPECT_EQ(c.size(), 43u);
    EXPECT_EQ(c.find_first_of("+/="), std::string::npos);
}

TEST(Pkce, Base64UrlWithoutPadding) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"},
        {"\xfb\xff\xbf", "-_-_"},  // the two URL-safe characters
    };
    for (const auto& c : cases) EXPECT_EQ(base64url_nopad(c.in), c.out);
}

TEST(Pkce, SecretsCompareByContentAndLength) {
    EXPECT_TRUE(secrets_equal("abc", "abc"));
    EXPECT_FALSE(secrets_equal("abc", "abd"));
    EXPECT_FALSE(secrets_equal("abc", "abcd"));
    EXPECT_FALSE(secrets_equal("", "a"));
    EXPECT_TRUE(secrets_equal("", ""));
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
