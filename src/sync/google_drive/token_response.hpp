// The two JSON records of the OAuth token endpoint, read strictly: a
// missing required key, a key given twice, a value of the wrong type (a
// number written as a string included) or anything after the JSON value
// makes the whole body unreadable. Unknown keys are ignored. They are only
// ever read, never written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::sync::google_drive::auth {

// The answer to a code exchange or a refresh.
struct TokenResponse {
    std::string access_token;
    std::optional<std::uint64_t> expires_in;    // seconds; none when missing or null
    // None when missing, null or empty: an empty refresh token is no token.
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;            // granted scopes, white-space separated
};

// The body of a refused token request.
struct OAuthErrorBody {
    std::string error;
    std::optional<std::string> error_description;
};

// The error is the reader's message; it never quotes the body's values.
Result<TokenResponse> parse_token_response(std::string_view body);
Result<OAuthErrorBody> parse_oauth_error_body(std::string_view body);

// A token-endpoint body fit to be shown to the user: every token-like
// field (access, refresh and id tokens, codes, verifiers, secrets) has its
// value replaced by "[removed]", in JSON and in form-encoded text alike,
// invalid UTF-8 is replaced and the text is cut to 300 characters.
std::string redact_token_body(std::string_view body);

}  // namespace velmora::sync::google_drive::auth
