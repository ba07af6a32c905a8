// Browser sign-in: Google's authorization-code flow for installed
// applications with PKCE (S256) and a loopback redirect. A listener on
// 127.0.0.1 waits for the browser to come back with the code, the code is
// exchanged for tokens, and the answer must grant the configured scope and
// carry a refresh token. The code, the verifier, the state and the tokens
// stay in memory and are never logged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/google_drive/http_client.hpp"
#include "sync/google_drive/loopback_redirect.hpp"
#include "sync/google_drive/oauth_config.hpp"
#include "sync/google_drive/sign_in_cancel.hpp"
#include "sync/google_drive/sign_in_error.hpp"
#include "sync/google_drive/token_response.hpp"
#include "utils/result.hpp"

namespace velmora::sync::google_drive::auth {

// Opens the authorization address and returns once the opener has
// finished (not when the user has signed in). Tests replace it.
using BrowserOpener = std::function<Status(const std::string& url)>;

// The desktop's default browser through xdg-open, the address as one
// argument of its own.
Status open_in_browser(const std::string& url);

// The authorization address: the configured endpoint with client_id,
// redirect_uri, response_type=code, scope, code_challenge,
// code_challenge_method=S256, state, access_type=offline,
// prompt="consent select_account", include_granted_scopes=true and, when
// given, login_hint, form-encoded in that order.
std::string build_auth_url(const OAuthConfig& config, std::string_view redirect_uri, std::string_view code_challenge,
                           std::string_view state, std::optional<std::string_view> login_hint = std::nullopt);

// The whole sign-in. `time_limit` counts from the moment the browser was
// opened; the cancel signal ends the wait for the browser (a code already
// received is still exchanged). Blocks the calling thread until done.
SignInResult<TokenResponse> sign_in(const OAuthConfig& config, const HttpClient& http,
                                    std::chrono::milliseconds time_limit, CancelReceiver cancel,
                                    const BrowserOpener& open_browser = open_in_browser);

}  // namespace velmora::sync::google_drive::auth
