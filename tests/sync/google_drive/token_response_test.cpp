/*
 * Checks how answers from the OAuth token endpoint are read, and how they are made fit for
 * messages. Token answers and error bodies each go through a strict JSON reader that returns
 * either the fields or an error describing the fault. Optional fields that are null or missing
 * come back as no value. Where a raw body has to be shown, redact_token_body takes the token
 * values out and limits the length.
 */
#include "sync/google_drive/token_response.hpp"

#include <gtest/gtest.h>

namespace velmora::sync::google_drive::auth {
namespace {

TEST(TokenResponse, ReadsTheDocumentedAnswer) {
    // The null id_token, a field the result does not carry, and the blank after the object must
    // not disturb the reader.
    auto r = parse_token_response(
        R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r","scope":"s1 s2",)"
        R"("token_type":"Bearer","id_token":null} )");
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->access_token, "ya29.a");
    EXPECT_EQ(r->expires_in, 3599u);
    EXPECT_EQ(r->refresh_token, "1//r");
    EXPECT_EQ(r->scope, "s1 s2");

    auto minimal = parse_token_response(R"({"access_token":"a","expires_in":null,"refresh_token":""})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->expires_in, std::nullopt);
    EXPECT_EQ(minimal->refresh_token, std::nullopt) << "an empty refresh token is no refresh token";
    EXPECT_EQ(minimal->scope, std::nullopt);
}

TEST(TokenResponse, UnreadableBodiesNameTheFault) {
    struct Case {
        std::string body, message_part;
    } cases[] = {
        {R"({"expires_in":3599})", "missing field `access_token`"},
        {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token`"},
        {R"({"access_token":"a","expires_in":"3599"})", "invalid type: string \"3599\", expected u64"},
        {R"({"access_token":"a","expires_in":-1})", "expected u64"},
        {R"({"access_token":"a","expires_in":1.5})", "expected u64"},
        {R"({"access_token":7})", "expected a string"},
        {R"({"access_token":"a"} x)", "trailing characters"},
        {R"(["access_token"])", "expected struct TokenResponse"},
        {"", "EOF while parsing"},
    };
    for (const auto& c : cases) {
        auto r = parse_token_response(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_NE(r.error().full().find(c.message_part), std::string::npos) << c.body << " -> " << r.error().full();
    }
}

TEST(TokenResponse, ReaderMessagesNeverQuoteTheBody) {
    // The fault, a missing comma, comes right after the token, where a message quoting the nearby
    // text would reveal it.
    auto r = parse_token_response(R"({"access_token":"ya29.SECRET" "x"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full().find("SECRET"), std::string::npos) << r.error().full();
}

TEST(OAuthErrorBody, ReadsErrorAndOptionalDescription) {
    auto r = parse_oauth_error_body(R"({"error":"invalid_grant","error_description":"Bad Request"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error, "invalid_grant");
    EXPECT_EQ(r->error_description, "Bad Request");
    auto bare = parse_oauth_error_body(R"({"error":"invalid_grant","error_description":null})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->error_description, std::nullopt);
    // Only the description is optional; without an error field the body is refused.
    auto missing = parse_oauth_error_body(R"({"error_description":"x"})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().full().find("missing field `error`"), std::string::npos) << missing.error().full();
}

TEST(RedactTokenBody, RemovesTokenFieldsAndCutsTo300Characters) {
    // A body that is valid JSON is parsed and written again, which sorts the keys and reaches
    // nested objects.
    EXPECT_EQ(redact_token_body(R"({"error":"x","access_token":"ya29.s","nested":{"refresh_token":"1//s"}})"),
              R"({"access_token":"[removed]","error":"x","nested":{"refresh_token":"[removed]"}})");
    EXPECT_EQ(redact_token_body("error=bad&code=4/abc&client_secret=shh"),
              "error=bad&code=[removed]&client_secret=[removed]");
    // As a whole this is not JSON, so the values are replaced in place and the blanks stay as they
    // were.
    EXPECT_EQ(redact_token_body(R"(oops {"access_token": "ya29.s", "id_token":"e.y.z"})"),
              R"(oops {"access_token": "[removed]", "id_token":"[removed]"})");
    EXPECT_EQ(redact_token_body("<html>Service Unavailable</html>"), "<html>Service Unavailable</html>");
    // "decoded" contains "code", yet its value must stay.
    EXPECT_EQ(redact_token_body("decoded=1&encode=2"), "decoded=1&encode=2") << "whole words only";

    const std::string long_body(1000, 'x');
    EXPECT_EQ(redact_token_body(long_body), std::string(300, 'x'));
    std::string chinese;
    for (int i = 0; i < 400; ++i) chinese += "錯";
    const std::string cut = redact_token_body(chinese);
    // Each of these characters takes three bytes in UTF-8, so the cut text has 900 bytes.
    EXPECT_EQ(cut.size(), 300u * 3) << "300 characters, not bytes";
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, three bytes long.
    EXPECT_EQ(redact_token_body("ok\xff"), "ok\xef\xbf\xbd");
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
