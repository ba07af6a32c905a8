// The refresh-token store against a real Secret Service. These tests write
// the program's one keychain entry, so they run only inside the private
// D-Bus session of scripts/with-session-services.sh (which sets
// VELM_IN_SESSION) and never against a developer's own keychain.
#include "sync/google_drive/token_store.hpp"

#include "platform/secret_store.hpp"
#include "support/scoped_env.hpp"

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
