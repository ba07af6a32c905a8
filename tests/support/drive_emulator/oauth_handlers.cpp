// The OAuth 2.0 side of the emulator: authorization, token and revocation
// endpoints for an installed application with a loopback redirect.
#include "support/drive_emulator/emulator_impl.hpp"

namespace velmora::testing {

using nlohmann::json;

namespace {

// The token and revocation endpoints refuse with this JSON pair, which a client reads in code.
// authorize answers with html_error instead, because its reader is a person in a browser.
Answer oauth_error(int status, const std::string& error, const std::string& description) {
    return Answer::json(status, {{"error", error}, {"error_description", description}});
}

Answer html_error(int status, const std::string& what) {
    Answer a;
    a.status = status;
    a.content_type = "text/html; charset=utf-8";
    a.body = "<!DOCTYPE html><html><body><h1>Access blocked: authorization error</h1><p>Error " +
             std::to_string(status) + ": " + what + "</p></body></html>";
    return a;
}

// A loopback redirect URI of an installed application: http, a loopback
// host and a port.
bool loopback_redirect(const std::string& uri) {
    for (const char* prefix : {"http://127.0.0.1:", "http://[::1]:", "http://localhost:"}) {
        std::string p = prefix;
        if (uri.rfind(p, 0) != 0) continue;
        std::size_t i = p.size();
        std::size_t digits = 0;
        while (i < uri.size() && std::isdigit(static_cast<unsigned char>(uri[i]))) ++i, ++digits;
        return digits > 0 && (i == uri.size() || uri[i] == '/');
    }
    return false;
}

}  // namespace

// Three outcomes matter to the callers: none for an unknown client, an empty string for a known
// client with no secret configured, and otherwise the secret that token must compare.
std::optional<std::string> DriveEmulator::Impl::known_client(const std::string& client_id) const {
    if (client_id == oauth.client_id) return oauth.client_secret.value_or("");
    if (auto it = oauth.other_clients.find(client_id); it != oauth.other_clients.end()) return it->second;
    return std::nullopt;
}

// The grant keeps the refresh token it came from, which is how revoke finds the access tokens of
// one consent. The method takes no lock itself; issue_access_token already holds mu when it calls.
std::string DriveEmulator::Impl::mint_access(std::uint64_t lifetime, const std::string& refresh_token,
                                             const std::string& scope, const std::string& client) {
    std::string token = "ya29.emu-" + random_token(40);
    // The lifetime is capped at 100 years, 3,153,600,000 seconds, before it becomes signed and is
    // added to the clock. A very large value would otherwise turn negative or overflow the time
    // point.
    auto expires = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<std::int64_t>(
                                                          std::min<std::uint64_t>(lifetime, 100u * 365 * 86400)));
    access_tokens[token] = AccessGrant{expires, refresh_token, false, scope, client};
    return token;
}

// A faulty request gets an error page and no redirect, so nothing is sent to an address that has
// not passed the loopback check. A denial by the user is different: it comes after the checks and
// travels to the redirect URI as a query.
Answer DriveEmulator::Impl::authorize(const Call& call) {
    auto get = [&](const char* k) { return call.param(k).value_or(""); };
    if (!known_client(get("client_id"))) return html_error(401, "invalid_client");
    std::string redirect = get("redirect_uri");
    if (!loopback_redirect(redirect)) return html_error(400, "redirect_uri_mismatch");
    if (get("response_type") != "code") return html_error(400, "invalid_request (response_type)");
    if (get("scope").empty()) return html_error(400, "invalid_request (Missing required parameter: scope)");
    // An S256 challenge is a 32-byte SHA-256 digest in base64url without padding: 256 bits at 6
    // per character make 43 characters.
    if (get("code_challenge_method") != "S256" || get("code_challenge").size() != 43)
        return html_error(400, "invalid_request (code_challenge)");

    std::string state = oauth.state_override.value_or(get("state"));
    std::vector<std::pair<std::string, std::string>> q;
    if (oauth.deny) {
        q = {{"error", "access_denied"}};
        // A state that is present but empty is still echoed. With an override set, a state is sent
        // even if the request had none.
        if (call.param("state") || oauth.state_override) q.emplace_back("state", state);
    } else {
        std::string code = "4/0Aemu" + random_token(40);
        std::string scope = oauth.granted_scope.value_or(get("scope"));
        // The code is bound to the client, redirect and challenge that token compares later. The
        // scope stored is the granted one, so the token answer agrees with the redirect even when
        // it differs from the request.
        codes[code] = CodeGrant{get("client_id"), redirect, get("code_challenge"), scope, false};
        if (call.param("state") || oauth.state_override) q.emplace_back("state", state);
        q.emplace_back("code", code);
        q.emplace_back("scope", scope);
    }
    // Google appends the query to the redirect URI; a URI without a path
    // gets the path "/".
    std::string base = redirect;
    std::size_t after_scheme = base.find("://") + 3;
    if (base.find('/', after_scheme) == std::string::npos) base += "/";
    Answer a;
    a.status = 302;
    a.content_type = "text/html; charset=UTF-8";
    std::string location = base + (base.find('?') == std::string::npos ? "?" : "&") + form_encode(q);
    a.headers.emplace_back("Location", location);
    a.body = "<HTML><BODY>Moved</BODY></HTML>";
    return a;
}

Answer DriveEmulator::Impl::token(const Call& call) {
    if (call.req->get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
        return oauth_error(400, "invalid_request", "Invalid content type");
    auto form = parse_form(call.req->body);
    // The last value wins when a field is repeated. None means absent, which is distinct from
    // empty; the verifier check below relies on that.
    auto field = [&](const std::string& k) -> std::optional<std::string> {
        std::optional<std::string> v;
        for (const auto& [fk, fv] : form)
            if (fk == k) v = fv;
        return v;
    };
    const std::string client_id = field("client_id").value_or("");
    const auto wanted_secret = known_client(client_id);
    if (!wanted_secret) return oauth_error(401, "invalid_client", "The OAuth client was not found.");
    auto secret = field("client_secret");
    if (auto refused = missing_secret_error(secret)) return *refused;
    // The check above has returned unless a non-empty secret was sent, so it can be dereferenced
    // here. A client configured without a secret accepts whichever non-empty one arrives.
    if (!wanted_secret->empty() && *secret != *wanted_secret)
        return oauth_error(401, "invalid_client", "Unauthorized");
    // Token grants hold this key, not the raw client id. issue_refresh_token stores the same form,
    // so its tokens can be redeemed here; codes are compared by the raw id.
    const std::string client = client_key(client_id);
    std::string grant = field("grant_type").value_or("");
    if (grant == "authorization_code") {
        auto it = codes.find(field("code").value_or(""));
        if (it == codes.end() || it->second.used) return oauth_error(400, "invalid_grant", "Bad Request");
        CodeGrant& g = it->second;
        if (g.client_id != client_id) return oauth_error(400, "invalid_grant", "Bad Request");
        if (field("redirect_uri").value_or("") != g.redirect_uri)
            return oauth_error(400, "redirect_uri_mismatch", "Bad Request");
        auto verifier = field("code_verifier");
        if (!verifier) return oauth_error(400, "invalid_grant", "Missing code verifier.");
        if (pkce_challenge(*verifier) != g.challenge) return oauth_error(400, "invalid_grant", "Invalid code verifier.");
        // The code is spent after the last check, so a failed attempt, such as a wrong verifier,
        // leaves it exchangeable. Spent codes stay in the map and are refused by their flag.
        g.used = true;
        json answer;
        std::string refresh;
        // With refresh tokens switched off, the string stays empty: the access token is linked to
        // no refresh token and the answer omits the member.
        if (oauth.issue_refresh_token) {
            refresh = "1//emu-" + random_token(40);
            refresh_tokens[refresh] = RefreshGrant{g.scope, false, client};
        }
        answer["access_token"] = mint_access(oauth.access_token_lifetime, refresh, g.scope, client);
        answer["expires_in"] = oauth.access_token_lifetime;
        if (!refresh.empty()) answer["refresh_token"] = refresh;
        answer["scope"] = g.scope;
        answer["token_type"] = "Bearer";
        return Answer::json(200, answer);
    }
    if (grant == "refresh_token") {
        std::string refresh = field("refresh_token").value_or("");
        auto it = refresh_tokens.find(refresh);
        if (it == refresh_tokens.end() || it->second.revoked)
            return oauth_error(400, "invalid_grant", "Token has been expired or revoked.");
        if (it->second.client != client) return oauth_error(401, "unauthorized_client", "Unauthorized");
        json answer;
        std::string scope = it->second.scope;
        std::string grant_token = refresh;
        // Rotation retires the presented token and passes its scope and client to a new one, to
        // which the new access token is linked. Access tokens minted earlier from the old one are
        // not revoked here.
        if (oauth.rotate_refresh_token) {
            it->second.revoked = true;
            grant_token = "1//emu-" + random_token(40);
            refresh_tokens[grant_token] = RefreshGrant{scope, false, client};
            answer["refresh_token"] = grant_token;
        }
        answer["access_token"] = mint_access(oauth.access_token_lifetime, grant_token, scope, client);
        answer["expires_in"] = oauth.access_token_lifetime;
        answer["scope"] = scope;
        answer["token_type"] = "Bearer";
        return Answer::json(200, answer);
    }
    return oauth_error(400, "unsupported_grant_type", "Invalid grant_type: " + grant);
}

// Revoking either kind of token ends the whole grant: the refresh token and the access tokens
// linked to it. The form body is read first, and the query is used when the body gives no token.
Answer DriveEmulator::Impl::revoke(const Call& call) {
    std::string token;
    for (const auto& [k, v] : parse_form(call.req->body))
        if (k == "token") token = v;
    if (token.empty())
        if (auto q = call.param("token")) token = *q;
    if (auto it = refresh_tokens.find(token); it != refresh_tokens.end() && !it->second.revoked) {
        it->second.revoked = true;
        for (auto& [t, g] : access_tokens)
            if (g.refresh_token == token) g.revoked = true;
        return Answer::json(200, json::object());
    }
    if (auto it = access_tokens.find(token); it != access_tokens.end() && !it->second.revoked) {
        it->second.revoked = true;
        // The lookup also guards the loop. Tokens from issue_access_token share an empty link,
        // which matches no refresh token, so revoking one of them leaves the others valid.
        if (auto rt = refresh_tokens.find(it->second.refresh_token); rt != refresh_tokens.end()) {
            rt->second.revoked = true;
            for (auto& [t, g] : access_tokens)
                if (g.refresh_token == it->second.refresh_token) g.revoked = true;
        }
        return Answer::json(200, json::object());
    }
    // Unknown and already revoked tokens both end here, so revoking the same token twice succeeds
    // once and then gives 400.
    return oauth_error(400, "invalid_token", "Token expired or revoked");
}

// ---------------------------------------------------------------- public OAuth API

void DriveEmulator::set_oauth(OAuthSettings settings) {
    // Grants already issued are kept; new settings affect later requests.
    std::lock_guard lock(impl_->mu);
    impl_->oauth = std::move(settings);
}

OAuthSettings DriveEmulator::oauth() const {
    std::lock_guard lock(impl_->mu);
    return impl_->oauth;
}

std::string DriveEmulator::issue_refresh_token(const std::string& scope, const std::string& client) {
    std::lock_guard lock(impl_->mu);
    std::string t = "1//emu-" + random_token(40);
    impl_->refresh_tokens[t] = Impl::RefreshGrant{scope, false, impl_->client_key(client)};
    return t;
}

std::string DriveEmulator::issue_access_token(std::uint64_t lifetime, const std::string& scope,
                                              const std::string& client) {
    std::lock_guard lock(impl_->mu);
    return impl_->mint_access(lifetime, "", scope, impl_->client_key(client));
}

// Validity needs the current time to be strictly before the expiry, so setting it to now ends the
// tokens at once. Refresh tokens are untouched, and a client can still obtain a new access token.
void DriveEmulator::expire_access_tokens() {
    std::lock_guard lock(impl_->mu);
    for (auto& [t, g] : impl_->access_tokens) g.expires = std::chrono::steady_clock::now();
}

bool DriveEmulator::refresh_token_valid(const std::string& token) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->refresh_tokens.find(token);
    return it != impl_->refresh_tokens.end() && !it->second.revoked;
}

bool DriveEmulator::access_token_valid(const std::string& token) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->access_tokens.find(token);
    return it != impl_->access_tokens.end() && !it->second.revoked &&
           std::chrono::steady_clock::now() < it->second.expires;
}

void DriveEmulator::set_require_auth(bool on) {
    std::lock_guard lock(impl_->mu);
    impl_->require_auth = on;
}

}  // namespace velmora::testing
