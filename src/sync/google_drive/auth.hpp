// The program's side of Google's OAuth 2.0 flow for installed
// applications, after sign-in: `GoogleAuth` hands every Drive request a
// usable access token, refreshing it with the stored refresh token when it
// is missing or within 60 s of its end, and revokes the grant at sign-out.
// Access tokens live in memory only. No token, code, secret or
// Authorization header is ever logged or put into an error text; a token
// endpoint's error body is shown only with its token fields removed and cut
// to 300 characters.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sync/google_drive/client.hpp"
#include "sync/google_drive/drive_error.hpp"
#include "sync/google_drive/http_client.hpp"
#include "sync/google_drive/oauth_config.hpp"
#include "sync/google_drive/token_response.hpp"
#include "utils/form_urlencoded.hpp"

namespace velmora::sync::google_drive::auth {

using client::DriveError;
using client::DriveResult;

// The token state, guarded by the lock of its GoogleAuth.
struct TokenState {
    std::string refresh_token;                  // replaced when the endpoint rotates it
    std::optional<std::string> access_token;    // none until the first refresh or set_access_token
    std::chrono::steady_clock::time_point expires_at;
};

class GoogleAuth final : public client::AccessTokenSource {
public:
    using Clock = std::chrono::steady_clock;
    // Called, from the thread that refreshed and with the lock held, when
    // the token endpoint hands out a different refresh token. It must not
    // call back into the same GoogleAuth.
    using RefreshTokenCallback = std::function<void(const std::string& new_refresh_token)>;
    // The steady clock; tests hand in their own.
    using NowFn = std::function<Clock::time_point()>;

    // A shared token source holding the refresh token, no access token and
    // an expiry of now, so that the first access_token() call refreshes.
    static std::shared_ptr<GoogleAuth> create(OAuthConfig config, HttpClientHandle http, std::string refresh_token,
                                              RefreshTokenCallback on_refresh_token = {}, NowFn now = {});

    // A usable access token; with `force`, always a freshly refreshed one.
    // Concurrent callers wait for one refresh and then share its token.
    DriveResult<std::string> access_token(bool force) override;

    // Stores an access token obtained elsewhere (the sign-in's code
    // exchange); `expires_in` none means 3600 s.
    void set_access_token(std::string token, std::optional<std::uint64_t> expires_in);

    // Asks the revocation endpoint to revoke the grant of the current
    // refresh token. The token state is left unchanged.
    DriveResult<void> revoke();

    const OAuthConfig& config() const { return config_; }

    GoogleAuth(OAuthConfig config, HttpClientHandle http, std::string refresh_token,
               RefreshTokenCallback on_refresh_token, NowFn now);

private:
    Clock::time_point expiry_after(std::optional<std::uint64_t> expires_in) const;

    const OAuthConfig config_;
    const HttpClientHandle http_;
    const RefreshTokenCallback on_refresh_token_;
    const NowFn now_;
    std::mutex mu_;
    TokenState state_;
};

// The time limits of the token endpoint's requests.
inline constexpr std::chrono::seconds kTokenRequestLimit{30};
inline constexpr std::chrono::seconds kRevokeRequestLimit{20};

// "401 Unauthorized": the status with its standard reason phrase, or with
// "<unknown status code>" for a code without one.
std::string status_with_reason(int status);

// One POST of an application/x-www-form-urlencoded body to a token
// endpoint (the body is secret: it is never logged). The error is the HTTP
// client's text when no status arrived.
Result<HttpResponse> post_token_form(const HttpClient& http, const std::string& url, const utils::FormPairs& fields,
                                     std::chrono::milliseconds limit);

}  // namespace velmora::sync::google_drive::auth
