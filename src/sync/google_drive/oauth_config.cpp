/*
 * Maps the scope setting to one of Google's two Drive scopes and fills an OAuthConfig with
 * Google's endpoints. The sign-in asks for that scope and later compares the grant with it.
 */
#include "sync/google_drive/oauth_config.hpp"

namespace velmora::sync::google_drive::auth {

std::string scope_for_setting(std::string_view setting) {
    const auto begin = setting.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return kDriveFileScope;
    const auto end = setting.find_last_not_of(" \t\r\n\f\v");
    const std::string_view scope = setting.substr(begin, end - begin + 1);
    // The comparison is case-sensitive: " drive\n" gives the full scope, while "Drive" falls back
    // to the per-file one.
    if (scope == kDriveScope || scope == "drive") return kDriveScope;
    return kDriveFileScope;
}

OAuthConfig OAuthConfig::google(std::string client_id, std::optional<std::string> client_secret,
                                std::string scope) {
    OAuthConfig c;
    c.client_id = std::move(client_id);
    c.auth_url = kGoogleAuthUrl;
    c.token_url = kGoogleTokenUrl;
    c.revoke_url = kGoogleRevokeUrl;
    c.scope = std::move(scope);
    c.client_secret = std::move(client_secret);
    return c;
}

}  // namespace velmora::sync::google_drive::auth
