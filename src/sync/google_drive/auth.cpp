/*
 * Keeps one Google grant usable over plain form POSTs. access_token answers from the stored token
 * while it has enough life left; otherwise it posts the refresh token, sorts a failure into
 * network, auth, server or other errors, and stores the new tokens only after the answer has
 * parsed. set_access_token fills the same state from outside, and revoke reads the refresh token
 * out of it. One mutex guards that state; both ways of storing an access token take its expiry
 * from expiry_after, which counts on the injected clock.
 */
#include "sync/google_drive/auth.hpp"

#include <limits>

#include "utils/log.hpp"

namespace velmora::sync::google_drive::auth {
namespace {

constexpr std::uint64_t kDefaultLifetime = 3600;
// With 3600 s of life a token is handed out for just under 3540 s, which leaves a request time to
// arrive before the token ends.
constexpr auto kEarlyRefresh = std::chrono::seconds(60);
// Token answers are small; anything larger is not one.
constexpr std::uint64_t kMaxTokenBody = 256 * 1024;

// Null for a code that is not listed, such as 305; status_with_reason puts its own text there.
const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

std::shared_ptr<spdlog::logger> logger() { return log::get("velmora::sync::google_drive::auth"); }

// The answer's body as text: one that could not be read whole counts as
// the empty text.
std::string body_text(const HttpResponse& r) {
    // A success answer cut short thus reaches parse_token_response as empty text, not as a
    // fragment.
    if (r.body_error || r.too_large) return {};
    return r.body;
}

}  // namespace

std::string status_with_reason(int status) {
    const char* reason = reason_phrase(status);
    return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

// Sends once, without a retry. An HTTP error status is still a value here, so callers have to
// check the status themselves.
Result<HttpResponse> post_token_form(const HttpClient& http, const std::string& url, const utils::FormPairs& fields,
                                     std::chrono::milliseconds limit) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded", false});
    request.body = utils::form_serialize(fields);
    request.timeout = limit;
    request.max_body = kMaxTokenBody;
    return http.send(request);
}

// An empty now becomes the steady clock, so now_ can be called without a check; on_refresh_token_
// may stay empty and is tested before its call.
GoogleAuth::GoogleAuth(OAuthConfig config, HttpClientHandle http, std::string refresh_token,
                       RefreshTokenCallback on_refresh_token, NowFn now)
    : config_(std::move(config)),
      http_(std::move(http)),
      on_refresh_token_(std::move(on_refresh_token)),
      now_(now ? std::move(now) : NowFn([] { return Clock::now(); })) {
    state_.refresh_token = std::move(refresh_token);
    state_.expires_at = now_();
}

std::shared_ptr<GoogleAuth> GoogleAuth::create(OAuthConfig config, HttpClientHandle http, std::string refresh_token,
                                               RefreshTokenCallback on_refresh_token, NowFn now) {
    return std::make_shared<GoogleAuth>(std::move(config), std::move(http), std::move(refresh_token),
                                        std::move(on_refresh_token), std::move(now));
}

GoogleAuth::Clock::time_point GoogleAuth::expiry_after(std::optional<std::uint64_t> expires_in) const {
    const Clock::time_point now = now_();
    // A lifetime too long for the clock ends at the clock's last instant.
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    const std::uint64_t seconds = expires_in.value_or(kDefaultLifetime);
    // Compared as unsigned before the cast: a lifetime above the signed range ends here and never
    // reaches the addition, where it would overflow. The room test comes first because a negative
    // room would turn into a huge unsigned number.
    if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return Clock::time_point::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

DriveResult<std::string> GoogleAuth::access_token(bool force) {
    // Held during the HTTP exchange as well: a caller without force that waited here finds the new
    // token in the next check, while each forced caller sends a refresh of its own.
    std::lock_guard lock(mu_);
    if (!force && state_.access_token && now_() + kEarlyRefresh < state_.expires_at) return *state_.access_token;

    utils::FormPairs fields = {{"grant_type", "refresh_token"},
                               {"refresh_token", state_.refresh_token},
                               {"client_id", config_.client_id}};
    if (config_.client_secret) fields.emplace_back("client_secret", *config_.client_secret);
    logger()->debug("refreshing the access token");
    auto answer = post_token_form(*http_, config_.token_url, fields, kTokenRequestLimit);
    if (!answer) return DriveError::network("token refresh: " + answer.error().full());
    const std::string body = body_text(*answer);

    if (!answer->success()) {
        // These two codes are looked for before the status, so they give an auth error even under
        // a 5xx status.
        if (auto refused = parse_oauth_error_body(body);
            refused && (refused->error == "invalid_grant" || refused->error == "unauthorized_client")) {
            return DriveError::auth(refused->error + ": " + refused->error_description.value_or(""));
        }
        if (answer->status >= 500 && answer->status <= 599) {
            return DriveError::server(static_cast<std::uint16_t>(answer->status), "token endpoint");
        }
        return DriveError::auth("token refresh failed (" + status_with_reason(answer->status) +
                                "): " + redact_token_body(body));
    }
    auto tokens = parse_token_response(body);
    if (!tokens) return DriveError::other("bad token response: " + tokens.error().full());

    // Every failure has returned by now, so a failed refresh leaves the earlier tokens and expiry
    // in place.
    state_.access_token = tokens->access_token;
    state_.expires_at = expiry_after(tokens->expires_in);
    // An endpoint that repeats the current refresh token causes no callback. A new one is stored
    // before the callback runs, and as mu_ is not recursive, a callback that locks this object
    // again would block.
    if (tokens->refresh_token && *tokens->refresh_token != state_.refresh_token) {
        state_.refresh_token = *tokens->refresh_token;
        logger()->info("the token endpoint rotated the refresh token");
        if (on_refresh_token_) on_refresh_token_(state_.refresh_token);
    }
    return *state_.access_token;
}

// The lifetime counts from this call, not from the moment the token was issued. The refresh token
// stays as it is.
void GoogleAuth::set_access_token(std::string token, std::optional<std::uint64_t> expires_in) {
    std::lock_guard lock(mu_);
    state_.access_token = std::move(token);
    state_.expires_at = expiry_after(expires_in);
}

DriveResult<void> GoogleAuth::revoke() {
    std::string refresh_token;
    {
        // Locked for the copy alone, so that access_token callers do not wait for the revocation
        // request.
        std::lock_guard lock(mu_);
        refresh_token = state_.refresh_token;
    }
    auto answer = post_token_form(*http_, config_.revoke_url, {{"token", refresh_token}}, kRevokeRequestLimit);
    if (!answer) return DriveError::network(answer.error().full());
    // A 400 counts as done too, so signing out with a token that the endpoint rejects still
    // succeeds.
    if (answer->success() || answer->status == 400) return {};
    return DriveError::api(static_cast<std::uint16_t>(answer->status), "revoke failed");
}

}  // namespace velmora::sync::google_drive::auth
