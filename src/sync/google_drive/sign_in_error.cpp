/*
 * Turns a SignInError into its English text: a fixed sentence for most kinds, a lead-in plus the
 * stored text for Denied and NoAccount, the stored text alone for Local and Exchange.
 */
#include "sync/google_drive/sign_in_error.hpp"

namespace velmora::sync::google_drive::auth {

std::string SignInError::to_string() const {
    switch (kind_) {
        case Kind::NotConfigured: return "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)";
        case Kind::Cancelled: return "sign-in was cancelled";
        case Kind::TimedOut: return "sign-in timed out";
        case Kind::Denied: return "Google returned an error: " + text_;
        case Kind::StateMismatch: return "state mismatch: possible CSRF, sign-in aborted";
        case Kind::ScopeNotGranted:
            return "Google Drive permission was not granted; please allow access to the files Velmora creates";
        case Kind::NoRefreshToken: return "no refresh token was returned; please try again";
        case Kind::NoClientSecret:
            return "the OAuth client secret is empty; Google refuses sign-in without it (see "
                   "docs/GOOGLE_DRIVE_SETUP.md)";
        case Kind::NoAccount: return "cannot learn which Google account signed in: " + text_;
        // These two need no lead-in, as their text is already a full message, such as "cannot open
        // browser: " with the cause.
        case Kind::Local:
        case Kind::Exchange: return text_;
    }
    // Only a value outside the enumeration gets here. Without a default label the compiler can
    // warn about a kind that lacks a case.
    return text_;
}

}  // namespace velmora::sync::google_drive::auth
