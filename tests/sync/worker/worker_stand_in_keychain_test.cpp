// The worker pointed at a loopback stand-in of Google (the way the program
// runs with VELM_TEST_SERVICES) while the session's keychain holds a grant
// that Google issued: that grant is never sent to the stand-in, and the
// stand-in's sign-in never replaces it. These tests use the program's own
// keychain entry, so they run only inside the private session of
// scripts/with-session-services.sh.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/secret_store.hpp"
#include "support/drive_emulator/drive_emulator.hpp"
#include "support/keychain_entry_lock.hpp"
#include "support/oauth/test_browser.hpp"
#include "support/temp_dir.hpp"
#include "sync/google_drive/token_store.hpp"
#include "sync/worker/worker.hpp"

namespace velmora::sync::worker {
namespace {

using namespace std::chrono_literals;
using status::SyncState;
namespace token_store = google_drive::token_store;

bool in_private_session() { return std::getenv("VELM_IN_SESSION") != nullptr; }

// Waits (at most 30 s) until the status satisfies the condition.
bool wait_for_status(const status::SharedStatusPtr& shared, const std::function<bool(const status::SyncStatus&)>& ok) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < limit) {
        if (ok(shared->snapshot())) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class StandInKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_private_session()) GTEST_SKIP() << "run through scripts/with-session-services.sh";
        std::filesystem::create_directories(dir / "notes");
        config.notes_dir = dir / "notes";
        config.trash_dir = dir / "Trash";
        config.device_label = "test-device";
        config.client_id = emu.oauth().client_id;
        config.client_secret = "test-secret";
        config.language = config::Language::En;
        endpoints.drive_base = emu.base_url();
        endpoints.auth_url = emu.auth_url();
        endpoints.token_url = emu.token_url();
        endpoints.revoke_url = emu.revoke_url();
        endpoints.open_browser = browser.opener();
    }
    void TearDown() override {
        if (in_private_session()) (void)platform::secret_store::remove(token_store::kService, token_store::kAccount);
    }

    SyncWorker spawn(const status::SharedStatusPtr& shared) {
        return SyncWorker::spawn(dir / "sync.db", config, std::make_shared<std::mutex>(), shared, [] {}, endpoints);
    }

    // Whether any request the stand-in received carries the text.
    bool stand_in_saw(const std::string& text) const {
        for (const auto& r : emu.requests()) {
            auto has = [&](const std::string& where) { return where.find(text) != std::string::npos; };
            if (has(r.body) || has(r.raw_query)) return true;
            for (const auto& [name, value] : r.form()) {
                if (has(value)) return true;
            }
            for (const auto& [name, value] : r.query) {
                if (has(value)) return true;
            }
            for (const auto& [name, value] : r.headers) {
                if (has(value)) return true;
            }
        }
        return false;
    }

    // The secrets of the program's items that carry no origin (the way
    // earlier versions stored Google's grant).
    static std::vector<std::string> unmarked_secrets() {
        std::vector<std::string> out;
        auto items = platform::secret_store::find({{"service", token_store::kService}, {"account", token_store::kAccount}});
        EXPECT_TRUE(items);
        if (!items) return out;
        for (const auto& item : *items) {
            if (!item.attributes.contains(token_store::kOriginAttribute)) out.push_back(item.secret.value_or("<locked>"));
        }
        return out;
    }

    test::KeychainEntryLock lock;
    test::TempDir dir;
    velmora::testing::DriveEmulator emu;
    velmora::testing::FollowingBrowser browser;
    SyncConfig config;
    Endpoints endpoints;
};

TEST_F(StandInKeychain, GoogleGrantIsNeitherSentToTheStandInNorReplacedByItsSignIn) {
    // Stored the way every earlier version stored it: service and account.
    const std::string google_grant = "1//google-grant-" + std::to_string(::getpid());
    ASSERT_TRUE(platform::secret_store::write(token_store::kService, token_store::kAccount,
                                              "Velmora: Google Drive sign-in", google_grant));

    auto shared = std::make_shared<status::SharedStatus>();
    {
        auto worker = spawn(shared);
        ASSERT_TRUE(wait_for_status(shared, [](const auto& s) { return s.oauth_configured; }));
        EXPECT_EQ(shared->snapshot().state, SyncState::LocalOnly) << "started with Google's grant";
        // A sync asked for before signing in would use a grant read at start.
        worker.send(command::SyncNow{});
        worker.send(command::SignIn{});
        ASSERT_TRUE(wait_for_status(shared, [](const auto& s) { return s.state == SyncState::Synced; }))
            << "state " << static_cast<int>(shared->snapshot().state);
        worker.shutdown();
    }
    EXPECT_TRUE(browser.opened());
    EXPECT_FALSE(stand_in_saw(google_grant)) << "Google's grant went to the stand-in";

    // Google's grant is still there, unchanged, for the next normal start;
    // the stand-in's grant sits in an item of its own.
    const std::string stand_in = token_store::token_origin(emu.token_url());
    EXPECT_EQ(unmarked_secrets(), std::vector<std::string>{google_grant});
    EXPECT_EQ(token_store::load_refresh_token(), google_grant);
    const auto stand_in_grant = token_store::load_refresh_token(stand_in);
    ASSERT_TRUE(stand_in_grant);
    EXPECT_TRUE(emu.refresh_token_valid(*stand_in_grant));

    // A fresh start against the stand-in finds the stand-in's own grant;
    // signing out there deletes only that one.
    const std::size_t token_requests = emu.count("POST", "/token");
    auto again = std::make_shared<status::SharedStatus>();
    {
        auto worker = spawn(again);
        ASSERT_TRUE(wait_for_status(again, [](const auto& s) { return s.state == SyncState::Synced; }))
            << "state " << static_cast<int>(again->snapshot().state);
        worker.send(command::SignOut{.revoke = true});
        ASSERT_TRUE(wait_for_status(again, [](const auto& s) { return s.state == SyncState::LocalOnly; }));
        worker.shutdown();
    }
    EXPECT_GT(emu.count("POST", "/token"), token_requests) << "the stand-in's grant was refreshed";
    EXPECT_EQ(emu.count("POST", "/revoke"), 1u);
    EXPECT_FALSE(stand_in_saw(google_grant));
    EXPECT_EQ(token_store::load_refresh_token(stand_in), std::nullopt);
    EXPECT_EQ(token_store::load_refresh_token(), google_grant);
    EXPECT_EQ(unmarked_secrets(), std::vector<std::string>{google_grant});
}

}  // namespace
}  // namespace velmora::sync::worker
