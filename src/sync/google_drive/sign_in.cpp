/*
 * Signs the user in through the browser and returns the tokens. sign_in opens the loopback
 * listener first, because its address is part of the authorization address, then makes the
 * verifier and the state, opens the browser and waits for the redirect. exchange_code trades the
 * received code for tokens and checks what was granted. The redirect address and the verifier must
 * stay the same across both halves, since the token endpoint checks them against the browser's
 * request. A step that fails ends the sign-in with a SignInError.
 */
#include "sync/google_drive/sign_in.hpp"

#include <glib.h>

#include "platform/process.hpp"
#include "sync/google_drive/auth.hpp"
#include "sync/google_drive/pkce.hpp"
#include "utils/form_urlencoded.hpp"
#include "utils/log.hpp"

namespace velmora::sync::google_drive::auth {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("velmora::sync::google_drive::auth"); }

std::string trimmed(std::string_view s) {
    const auto begin = s.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(begin, end - begin + 1));
}

// Whether one of the granted scopes, separated by (Unicode) white space,
// is exactly the wanted one.
bool scope_granted(const std::string& granted, const std::string& wanted) {
    // Whole pieces are compared because one scope can be the beginning of another: the full-Drive
    // identifier is also the start of the per-file one, so a substring search would take a
    // per-file grant for full access.
    const char* p = granted.c_str();
    const char* end = p + granted.size();
    const char* piece = p;
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        if (g_unichar_isspace(g_utf8_get_char(p))) {
            if (std::string_view(piece, static_cast<std::size_t>(p - piece)) == wanted) return true;
            piece = next;
        }
        p = next;
    }
    // The last piece has no white space after it and is compared here. An empty grant leaves an
    // empty piece, which does not match a wanted scope.
    return std::string_view(piece, static_cast<std::size_t>(end - piece)) == wanted;
}

// Sends the code with the verifier to the token endpoint and accepts the answer only if the scope
// fits and a refresh token is there. Both checks come after parsing, so a well-formed answer can
// still end in an error.
SignInResult<TokenResponse> exchange_code(const OAuthConfig& config, const HttpClient& http, const std::string& code,
                                          const std::string& redirect_uri, const std::string& verifier) {
    utils::FormPairs fields = {{"grant_type", "authorization_code"},
                               {"code", code},
                               {"redirect_uri", redirect_uri},
                               {"client_id", config.client_id},
                               {"code_verifier", verifier}};
    if (config.client_secret) fields.emplace_back("client_secret", *config.client_secret);
    auto answer = post_token_form(http, config.token_url, fields, kTokenRequestLimit);
    if (!answer) return SignInError::exchange(answer.error().full());
    // A body that was cut short or too large is treated as empty. With a failure status the
    // message still names the status; with a success status the empty text fails to parse and
    // gives an exchange error.
    const std::string body = answer->body_error || answer->too_large ? std::string() : answer->body;
    if (!answer->success()) {
        // The body goes into a message that is shown or logged, so token values are removed from
        // it first.
        return SignInError::exchange("token exchange failed (" + status_with_reason(answer->status) +
                                     "): " + redact_token_body(body));
    }
    auto tokens = parse_token_response(body);
    if (!tokens) return SignInError::exchange(tokens.error().full());
    // An answer without a scope field passes: OAuth 2.0 lets the server leave it out when the
    // grant equals the request.
    if (tokens->scope && !scope_granted(*tokens->scope, config.scope)) return SignInError::scope_not_granted();
    // Without a refresh token the access could not be renewed once the access token expires, so
    // the sign-in counts as failed even though an access token came.
    if (!tokens->refresh_token) return SignInError::no_refresh_token();
    return std::move(tokens).value();
}

}  // namespace

Status open_in_browser(const std::string& url) { return platform::run_and_wait({"xdg-open", url}); }

// access_type=offline together with the consent prompt is what makes Google return a refresh
// token, which exchange_code insists on. With include_granted_scopes the grant may list earlier
// scopes too, hence the search in scope_granted.
std::string build_auth_url(const OAuthConfig& config, std::string_view redirect_uri, std::string_view code_challenge,
                           std::string_view state, std::optional<std::string_view> login_hint) {
    utils::FormPairs query = {{"client_id", config.client_id},
                              {"redirect_uri", std::string(redirect_uri)},
                              {"response_type", "code"},
                              {"scope", config.scope},
                              {"code_challenge", std::string(code_challenge)},
                              {"code_challenge_method", "S256"},
                              {"state", std::string(state)},
                              {"access_type", "offline"},
                              {"prompt", "consent select_account"},
                              {"include_granted_scopes", "true"}};
    if (login_hint) query.emplace_back("login_hint", std::string(*login_hint));
    std::string url = config.auth_url;
    // A fixed endpoint that already carries a query gets the pairs appended.
    url += url.find('?') == std::string::npos ? '?' : '&';
    return url + utils::form_serialize(query);
}

SignInResult<TokenResponse> sign_in(const OAuthConfig& config, const HttpClient& http,
                                    std::chrono::milliseconds time_limit, CancelReceiver cancel,
                                    const BrowserOpener& open_browser) {
    // The settings are checked before a port or a browser is opened. A client identifier of white
    // space alone counts as missing.
    if (trimmed(config.client_id).empty()) return SignInError::not_configured();
    // Google's token endpoint refuses an installed application's exchange
    // and every later refresh without the secret: stop before the browser.
    if (!config.client_secret || trimmed(*config.client_secret).empty()) return SignInError::no_client_secret();

    // The listener has to be open before the browser starts, or a quick redirect would find nobody
    // there.
    auto listener = LoopbackListener::open();
    if (!listener) return listener.error();
    const std::string redirect_uri = listener->redirect_uri();

    auto verifier = new_code_verifier();
    if (!verifier) return SignInError::local(verifier.error().full());
    auto state = new_state();
    if (!state) return SignInError::local(state.error().full());
    // The browser sees only this hash. The verifier goes straight to the token endpoint, so a code
    // caught on its way through the browser cannot be exchanged without it.
    const std::string challenge = code_challenge(*verifier);

    // The browser gets the address only over https (or to a loopback
    // stand-in), so that nobody on the way reads or changes it.
    if (!url_allowed(config.auth_url)) {
        return SignInError::local("the authorization address must use https: " + config.auth_url);
    }
    const std::string url = build_auth_url(config, redirect_uri, challenge, *state);
    // Logs the redirect address alone, because the full address contains the state.
    logger()->info("sign-in: waiting for the browser on {}", redirect_uri);
    if (Status opened = open_browser(url); !opened) {
        return SignInError::local("cannot open browser: " + opened.error().full());
    }

    RedirectLimits limits;
    // Points at this function's own parameter, which outlives the wait.
    limits.cancel = &cancel;
    // Set after open_browser returns, so the time the opener takes does not count. The steady
    // clock keeps the limit right when the system time is changed.
    limits.deadline = std::chrono::steady_clock::now() + time_limit;
    // The state is handed over so that the redirect can be matched to this sign-in.
    auto code = wait_for_redirect(*listener, *state, limits);
    if (!code) {
        logger()->info("sign-in ended: {}", code.error().to_string());
        return code.error();
    }
    // The listener stays open through the exchange and closes on return.
    return exchange_code(config, http, code.value(), redirect_uri, *verifier);
}

}  // namespace velmora::sync::google_drive::auth
