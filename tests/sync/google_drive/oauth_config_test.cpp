/*
 * Checks the values an OAuthConfig is built with and how a free-text setting becomes the scope
 * such a configuration asks for, comparing both with literal expectations and without any network
 * access.
 */
#include "sync/google_drive/oauth_config.hpp"

#include <gtest/gtest.h>

namespace velmora::sync::google_drive::auth {
namespace {

TEST(OAuthConfig, GoogleEndpointsAreHttpsWithTheFixedPaths) {
    const OAuthConfig c = OAuthConfig::google("id", std::nullopt, kDriveFileScope);
    EXPECT_EQ(c.client_id, "id");
    EXPECT_EQ(c.auth_url, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(c.token_url, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(c.revoke_url, "https://oauth2.googleapis.com/revoke");
    EXPECT_EQ(c.client_secret, std::nullopt);
    EXPECT_EQ(OAuthConfig::google("id", "s", "x").client_secret, "s");
}

// Surrounding whitespace is ignored but case is not: the padded full URL gives kDriveScope, while
// "Drive", the readonly URL and an empty setting all fall back to kDriveFileScope.
TEST(OAuthConfig, ScopeSettingPicksFullDriveOnlyWhenAskedFor) {
    struct Case {
        const char* setting;
        const char* scope;
    } cases[] = {
        {"drive", kDriveScope},
        {"  https://www.googleapis.com/auth/drive\n", kDriveScope},
        {"", kDriveFileScope},
        {"drive.file", kDriveFileScope},
        {"Drive", kDriveFileScope},
        {"https://www.googleapis.com/auth/drive.readonly", kDriveFileScope},
    };
    for (const auto& c : cases) EXPECT_EQ(scope_for_setting(c.setting), c.scope) << c.setting;
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
