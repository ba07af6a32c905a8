// The OAuth client of the installed application: who signs in, where the
// three OAuth endpoints are and which scope is asked for. The program
// carries no client identifier or secret of its own; both come from the
// settings or the environment. Tests hand in the endpoints of a local
// stand-in; plain http is accepted only for a loopback host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::sync::google_drive::auth {

// Google's two Drive scopes: everything, or only the files the program made.
inline constexpr const char* kDriveScope = "https://www.googleapis.com/auth/drive";
inline constexpr const char* kDriveFileScope = "https://www.googleapis.com/auth/drive.file";

// Google's OAuth 2.0 endpoints for installed applications.
inline constexpr const char* kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr const char* kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr const char* kGoogleRevokeUrl = "https://oauth2.googleapis.com/revoke";

// The scope for the scope setting: Google's full-Drive scope when the
// trimmed setting is that scope's identifier or the word "drive"; the
// per-file scope for anything else, the empty setting included.
std::string scope_for_setting(std::string_view setting);

struct OAuthConfig {
    std::string client_id;
    std::string auth_url;    // opened in the browser by the sign-in
    std::string token_url;   // code exchange and refresh
    std::string revoke_url;  // revocation at sign-out
    std::string scope;       // the one scope asked for and required in the answer
    std::optional<std::string> client_secret;  // sent to the token endpoint only when present

    // Google's three endpoints (above).
    static OAuthConfig google(std::string client_id, std::optional<std::string> client_secret, std::string scope);
};

}  // namespace velmora::sync::google_drive::auth
