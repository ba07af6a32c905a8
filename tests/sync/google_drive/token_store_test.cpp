// The refresh-token store against a real Secret Service. These tests write
// the program's one keychain entry, so they run only inside the private
// D-Bus session of scripts/with-session-services.sh (which sets
// VELM_IN_SESSION) and never against a developer's own keychain.
#include "sync/google_drive/token_store.hpp"

#include "platform/secret_store.hpp"
#include "support/keychain_entry_lock.hpp"
#include "support/scoped_env.hpp"
#include "sync/google_drive/oauth_config.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::sync::google_drive::token_store {
namespace {

bool in_private_session() { return std::getenv("VELM_IN_SESSION") != nullptr; }

// The whole life of the entry in one test: the entry is process-wide and
// shared, so parallel tests on it would race each other.
TEST(TokenStore, RoundTripReplaceEmptyAndDelete) {
    if (!in_private_session()) GTEST_SKIP() << "run through scripts/with-session-services.sh";
    velmora::test::KeychainEntryLock lock;
    ASSERT_TRUE(store_available()) << "the session's gnome-keyring did not answer";

    ASSERT_TRUE(delete_refresh_token());
    EXPECT_EQ(load_refresh_token(), std::nullopt) << "a never-written entry loads as none";

    // Byte for byte: blanks kept, non-ASCII kept, nothing trimmed.
    const std::string first = " 1//0gAbC-dEf_ghi/jkl.mno 漢字\t";
    ASSERT_TRUE(save_refresh_token(first));
    EXPECT_EQ(load_refresh_token(), first);

    const std::string second = "1//second-token";
    ASSERT_TRUE(save_refresh_token(second));
    EXPECT_EQ(load_refresh_token(), second) << "a second save replaces the first";

    ASSERT_TRUE(save_refresh_token(""));
    EXPECT_EQ(load_refresh_token(), std::nullopt) << "a stored empty text loads as none";

    // Bytes that are not UTF-8 (written by some other tool) read as none.
    ASSERT_TRUE(platform::secret_store::write(kService, kAccount, "other", "1//\xff\xfe"));
    EXPECT_EQ(load_refresh_token(), std::nullopt);

    ASSERT_TRUE(save_refresh_token(second));
    ASSERT_TRUE(delete_refresh_token());
    EXPECT_EQ(load_refresh_token(), std::nullopt);
    EXPECT_TRUE(delete_refresh_token()) << "deleting a missing entry succeeds";
}

TEST(TokenStore, TokenOriginIsSchemeHostAndPort) {
    const std::pair<std::string, std::string> cases[] = {
        {auth::kGoogleTokenUrl, std::string(kGoogleOrigin)},
        {"HTTPS://OAuth2.GoogleAPIs.com:443/token?x=1", std::string(kGoogleOrigin)},
        {"https://oauth2.googleapis.com:8443/token", "https://oauth2.googleapis.com:8443"},
        {"http://127.0.0.1:5000/token", "http://127.0.0.1:5000"},
        {"http://127.0.0.1/token", "http://127.0.0.1"},
        {"http://[::1]:8080/token", "http://[::1]:8080"},
        {"not an address", "not an address"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(token_origin(url), origin) << url;
}

// Each token endpoint has its own grant; the item as earlier versions
// stored it (no origin) is Google's.
TEST(TokenStore, GrantsAreKeptPerTokenEndpoint) {
    if (!in_private_session()) GTEST_SKIP() << "run through scripts/with-session-services.sh";
    velmora::test::KeychainEntryLock lock;
    namespace secrets = platform::secret_store;
    ASSERT_TRUE(secrets::remove(kService, kAccount));
    auto unmarked = [] {
        std::vector<std::string> out;
        auto items = secrets::find({{"service", kService}, {"account", kAccount}});
        EXPECT_TRUE(items);
        for (const auto& item : items ? *items : std::vector<secrets::Item>{}) {
            if (!item.attributes.contains(kOriginAttribute)) out.push_back(item.secret.value_or("<locked>"));
        }
        return out;
    };
    const std::string stand_in = "http://127.0.0.1:4242";
    const std::string other = "http://127.0.0.1:4243";

    ASSERT_TRUE(secrets::write(kService, kAccount, "Velmora: Google Drive sign-in", "1//google-old"));
    EXPECT_EQ(load_refresh_token(), "1//google-old");
    EXPECT_EQ(load_refresh_token(kGoogleOrigin), "1//google-old");
    EXPECT_EQ(load_refresh_token(stand_in), std::nullopt) << "Google's grant read for another endpoint";

    ASSERT_TRUE(save_refresh_token("1//stand-in", stand_in));
    EXPECT_EQ(load_refresh_token(stand_in), "1//stand-in");
    EXPECT_EQ(load_refresh_token(other), std::nullopt);
    EXPECT_EQ(load_refresh_token(), "1//google-old") << "a stand-in's save replaced Google's grant";
    EXPECT_EQ(unmarked(), std::vector<std::string>{"1//google-old"});

    // Google's next grant takes the place of the unmarked item.
    ASSERT_TRUE(save_refresh_token("1//google-new"));
    EXPECT_EQ(load_refresh_token(), "1//google-new");
    EXPECT_EQ(unmarked(), std::vector<std::string>{});
    EXPECT_EQ(load_refresh_token(stand_in), "1//stand-in");

    ASSERT_TRUE(delete_refresh_token(stand_in));
    EXPECT_EQ(load_refresh_token(stand_in), std::nullopt);
    EXPECT_EQ(load_refresh_token(), "1//google-new");

    // Signing out of Google deletes its grant in either form and nothing
    // else.
    ASSERT_TRUE(delete_refresh_token());
    EXPECT_EQ(load_refresh_token(), std::nullopt);
    ASSERT_TRUE(secrets::write(kService, kAccount, "Velmora: Google Drive sign-in", "1//google-old"));
    ASSERT_TRUE(save_refresh_token("1//stand-in-2", stand_in));
    EXPECT_EQ(load_refresh_token(), "1//google-old");
    ASSERT_TRUE(delete_refresh_token());
    EXPECT_EQ(load_refresh_token(), std::nullopt);
    EXPECT_EQ(unmarked(), std::vector<std::string>{});
    EXPECT_EQ(load_refresh_token(stand_in), "1//stand-in-2");
    ASSERT_TRUE(secrets::remove(kService, kAccount));
}

// Runs in a fresh copy of the test program whose session bus address
// leads nowhere, so no Secret Service can answer.
void check_store_without_service() {
    bool good = true;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "unexpected: %s\n", what);
        good = false;
    };
    if (store_available()) fail("store_available() is true");
    if (load_refresh_token()) fail("load gave a token");
    Status saved = save_refresh_token("1//must-not-be-written");
    if (saved) fail("save succeeded");
    else if (saved.error().full().find("1//must-not-be-written") != std::string::npos) fail("token in message");
    else std::fprintf(stderr, "save error: %s\n", saved.error().full().c_str());
    if (delete_refresh_token()) fail("delete succeeded");
    std::exit(good ? 0 : 1);
}

using velmora::test::ScopedEnv;

TEST(TokenStoreDeathTest, WithoutSecretServiceEveryOperationReportsFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velm-nobus-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    {
        // The child sees a bus address that leads nowhere and a fresh home,
        // so any file written in place of the keychain would show up there.
        ScopedEnv env;
        env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
        env.set("HOME", (dir / "home").string());
        env.set("XDG_DATA_HOME", (dir / "home" / "data").string());
        env.set("XDG_CONFIG_HOME", (dir / "home" / "config").string());
        env.set("XDG_RUNTIME_DIR", (dir / "home" / "run").string());
        EXPECT_EXIT(check_store_without_service(), testing::ExitedWithCode(0), "save error: .+");
    }
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(dir), {}), 1)
        << "only the empty home folder may exist";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::sync::google_drive::token_store
