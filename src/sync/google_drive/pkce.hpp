// The per-sign-in secrets of the authorization-code flow with PKCE
// (method S256): the code verifier, the state, and the code challenge
// derived from the verifier. They live in memory for one sign-in only and
// are never logged.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::sync::google_drive::auth {

// A random version-4 UUID from OpenSSL's random source, as 32 lower-case
// hex digits without hyphens. Fails when the random source fails; no
// weaker source is used in its place.
Result<std::string> random_uuid_hex();

// Two random UUIDs one after the other: 64 lower-case hex digits.
Result<std::string> new_code_verifier();

// One random UUID: 32 lower-case hex digits.
Result<std::string> new_state();

// base64url (RFC 4648, "-" and "_") of SHA-256 of the verifier's bytes,
// without "=" padding: 43 characters.
std::string code_challenge(std::string_view verifier);

// base64url without padding of any bytes.
std::string base64url_nopad(std::string_view bytes);

// Equality of two secrets in time that depends only on their lengths.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace velmora::sync::google_drive::auth
