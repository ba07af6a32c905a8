// Why a browser sign-in ended without tokens. The tags are stable numbers;
// the English texts are what the sign-in messages show.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "utils/expected.hpp"

namespace velmora::sync::google_drive::auth {

class SignInError {
public:
    enum class Kind : std::uint8_t {
        NotConfigured = 0,
        Cancelled = 1,
        TimedOut = 2,
        Denied = 3,          // text: the "error" value Google sent back
        StateMismatch = 4,
        ScopeNotGranted = 5,
        NoRefreshToken = 6,
        Local = 7,           // text: what failed on this machine
        Exchange = 8,        // text: why the code exchange failed
        NoClientSecret = 9,  // Google refuses a desktop client's exchange without it
        NoAccount = 10,      // text: why Drive did not tell the account's address
    };

    static SignInError not_configured() { return SignInError(Kind::NotConfigured); }
    static SignInError cancelled() { return SignInError(Kind::Cancelled); }
    static SignInError timed_out() { return SignInError(Kind::TimedOut); }
    static SignInError denied(std::string error) { return SignInError(Kind::Denied, std::move(error)); }
    static SignInError state_mismatch() { return SignInError(Kind::StateMismatch); }
    static SignInError scope_not_granted() { return SignInError(Kind::ScopeNotGranted); }
    static SignInError no_refresh_token() { return SignInError(Kind::NoRefreshToken); }
    static SignInError local(std::string text) { return SignInError(Kind::Local, std::move(text)); }
    static SignInError exchange(std::string text) { return SignInError(Kind::Exchange, std::move(text)); }
    static SignInError no_client_secret() { return SignInError(Kind::NoClientSecret); }
    static SignInError no_account(std::string text) { return SignInError(Kind::NoAccount, std::move(text)); }

    Kind kind() const { return kind_; }
    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind_); }
    // The payload of Denied, Local, Exchange and NoAccount; empty for the others.
    const std::string& text() const { return text_; }
    // The English display text.
    std::string to_string() const;

    bool operator==(const SignInError&) const = default;

private:
    explicit SignInError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// A value of T or a SignInError.
template <class T>
using SignInResult = utils::Expected<T, SignInError>;

}  // namespace velmora::sync::google_drive::auth
