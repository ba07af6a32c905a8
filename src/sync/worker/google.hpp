// How the sync worker reaches Google and the keychain: Google's addresses,
// the browser and the keychain entry of the refresh token. The program
// always uses the defaults; tests point a worker at a loopback stand-in
// and at a keychain entry of their own. None of this is a user setting.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sync/google_drive/oauth_config.hpp"
#include "sync/google_drive/sign_in.hpp"
#include "utils/result.hpp"

namespace velmora::sync::worker {

// The origin of Google's REST APIs; the Drive client appends the paths.
inline constexpr const char* DRIVE_API_BASE = "https://www.googleapis.com";

// How long a sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds SIGN_IN_TIMEOUT{300};

struct Endpoints {
    std::string drive_base = DRIVE_API_BASE;
    // Replace Google's OAuth endpoints when set (all three together).
    std::optional<std::string> auth_url;
    std::optional<std::string> token_url;
    std::optional<std::string> revoke_url;
    google_drive::auth::BrowserOpener open_browser = google_drive::auth::open_in_browser;
    std::chrono::milliseconds sign_in_timeout = SIGN_IN_TIMEOUT;

    // The configuration with these OAuth endpoints in place of Google's.
    google_drive::auth::OAuthConfig apply(google_drive::auth::OAuthConfig config) const;
    // The token endpoint in use: the stand-in's when set, else Google's.
    std::string token_endpoint() const;
};

// The keychain entry that keeps the refresh token across restarts.
struct Keychain {
    std::function<std::optional<std::string>()> load;
    std::function<Status(const std::string& token)> save;
    std::function<Status()> remove;

    // The program's own entry for grants of the token endpoint at the
    // address (token_store keeps one per endpoint's origin), so that a
    // grant is only ever sent back to the endpoint that issued it.
    static Keychain for_token_endpoint(const std::string& token_url);
    // The entry of Google's grant.
    static Keychain system();
};

// Stores a refresh token that Google replaced during a token refresh; a
// failure is only logged (the new token stays in memory and keeps the
// running engine working).
void store_rotated_refresh_token(const std::string& token);
void store_rotated_refresh_token(const std::string& token, const Keychain& keychain);

}  // namespace velmora::sync::worker
