// The refresh token of the signed-in Google account, kept across restarts
// in the desktop keychain (service "Velmora", account
// "google-oauth-refresh-token"). Access tokens never come here, and the
// token is never written anywhere else: when no keychain answers, saving
// fails and the caller keeps the token in memory.
//
// A grant is kept per token endpoint: every item carries the origin of the
// endpoint that issued the grant (attribute "origin"), and a grant is only
// ever read for that origin, so that it is only ever sent back to the
// endpoint it came from. An item without the attribute was written before
// grants were kept this way and counts as Google's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::sync::google_drive::token_store {

inline constexpr const char* kService = "Velmora";
inline constexpr const char* kAccount = "google-oauth-refresh-token";
inline constexpr const char* kOriginAttribute = "origin";
// The origin of Google's token endpoint.
inline constexpr std::string_view kGoogleOrigin = "https://oauth2.googleapis.com";

// The origin of a token endpoint's address: lower-case scheme and host,
// and the port unless it is the scheme's default ("https://host",
// "http://127.0.0.1:8080"). An address that does not parse is kept whole,
// so it never names another endpoint's origin.
std::string token_origin(std::string_view token_url);

// The refresh token stored for the origin; none when there is no such
// entry or it is empty, not valid UTF-8 or cannot be read. Never fails and
// logs nothing.
std::optional<std::string> load_refresh_token(std::string_view origin = kGoogleOrigin);

// Stores the token for the origin byte for byte, creating or replacing
// that origin's entry (for Google's, the entry without an origin goes).
// The error is the keychain's message (it never contains the token).
Status save_refresh_token(const std::string& token, std::string_view origin = kGoogleOrigin);

// Deletes the origin's entry (for Google's, the entry without an origin
// too); a missing entry counts as success. The error is the keychain's
// message.
Status delete_refresh_token(std::string_view origin = kGoogleOrigin);

// Whether the keychain could be opened (the one-time set-up runs first if
// it has not run yet in this process).
bool store_available();

// The one-time, process-wide set-up: connects to the keychain. The outcome
// is kept for the rest of the process; concurrent callers wait for the
// first one.
void init_default_store();

}  // namespace velmora::sync::google_drive::token_store
