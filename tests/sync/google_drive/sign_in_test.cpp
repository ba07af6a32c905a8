// The browser sign-in end to end against the loopback OAuth emulator, with
// a stand-in browser that follows the emulator's redirect to the loopback
// listener.
#include "sync/google_drive/sign_in.hpp"

#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/keychain_entry_lock.hpp"
#include "support/oauth/chromium_browser.hpp"
#include "support/oauth/test_browser.hpp"
#include "sync/google_drive/auth.hpp"
#include "sync/google_drive/pkce.hpp"
#include "sync/google_drive/token_store.hpp"
#include "utils/form_urlencoded.hpp"
#include "utils/log.hpp"

namespace velmora::sync::google_drive::auth {
namespace {

using namespace std::chrono_literals;
using testing::Fault;
using testing::DriveEmulator;
using testing::FollowingBrowser;

// Points every OAuth address at the emulator and takes over its client id, so a test only changes
// the field it is about.
OAuthConfig emulator_config(const DriveEmulator& emu, std::string scope = kDriveFileScope) {
    OAuthConfig c;
    c.client_id = emu.oauth().client_id;
    c.auth_url = emu.auth_url();
    c.token_url = emu.token_url();
    c.revoke_url = emu.revoke_url();
    c.scope = std::move(scope);
    // Google's token endpoint refuses a desktop client without its secret.
    c.client_secret = "test-secret";
    return c;
}

HttpClientHandle http_client() { return std::make_shared<HttpClient>(HttpClient::Options{}); }

// The last request the emulator received at this path.
testing::LoggedRequest last_request(const DriveEmulator& emu, const std::string& path) {
    // Later matches overwrite earlier ones, so the newest wins. If nothing matched, the caller
    // gets a default-constructed request.
    testing::LoggedRequest found;
    for (const auto& r : emu.requests()) {
        if (r.path == path) found = r;
    }
    return found;
}

// Order and duplicates are kept, so comparing the result with a list checks the sequence of the
// pairs and shows a name that was sent twice.
std::vector<std::string> names_of(const utils::FormPairs& pairs) {
    std::vector<std::string> names;
    for (const auto& p : pairs) names.push_back(p.first);
    return names;
}

// Collects everything logged by the auth module while it lives.
class LogCapture {
public:
    // The sink writes into out_ by reference, so out_ must be declared before sink_ and outlive
    // it.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        logger_ = log::get("velmora::sync::google_drive::auth");
        old_level_ = logger_->level();
        // At trace level even the most detailed messages reach the sink; at the logger's usual
        // level a leak in a debug line could go unnoticed.
        logger_->set_level(spdlog::level::trace);
        logger_->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        // The logger is shared with the module under test and can live longer than this object.
        // Left in place, the sink would go on writing to a stream that no longer exists.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(old_level_);
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    spdlog::level::level_enum old_level_;
};

// The check of the secret comes before anything with an outside effect: the opener is not called,
// and the emulator sees no request in any of the three rounds.
TEST(SignIn, AMissingOrEmptySecretIsRefusedBeforeTheBrowserOpens) {
    DriveEmulator emu;
    // Absent, empty and blank count as the same thing, a missing secret.
    for (std::optional<std::string> secret : {std::optional<std::string>(), std::optional<std::string>(""),
                                              std::optional<std::string>(" \t")}) {
        OAuthConfig config = emulator_config(emu);
        config.client_secret = secret;
        int opened = 0;
        auto channel = make_cancel_channel();
        auto result = sign_in(config, *http_client(), 5s, std::move(channel.receiver), [&](const std::string&) {
            ++opened;
            return Status{};
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SignInError::no_client_secret());
        EXPECT_EQ(opened, 0);
    }
    EXPECT_TRUE(emu.requests().empty());
}

// Follows one sign-in through all its stages: authorization address, redirect, code exchange, log
// and keychain. The later checks use values taken from the earlier requests, so they show that the
// stages belong together.
TEST(SignIn, FromTheAuthorizationAddressToTheStoredRefreshToken) {
    DriveEmulator emu;
    auto settings = emu.oauth();
    // Emulator and config get the same distinctive secret, which the search through the log
    // further down can look for.
    settings.client_secret = "emulator-secret";
    emu.set_oauth(settings);
    OAuthConfig config = emulator_config(emu);
    config.client_secret = "emulator-secret";
    auto http = http_client();
    FollowingBrowser browser;
    // Must exist before sign_in runs, or early messages would be missed by the search for secrets.
    LogCapture logs;

    auto channel = make_cancel_channel();
    auto result = sign_in(config, *http, 60s, std::move(channel.receiver), browser.opener());
    ASSERT_TRUE(result) << result.error().to_string();
    const TokenResponse& tokens = result.value();
    ASSERT_TRUE(tokens.refresh_token);
    EXPECT_TRUE(emu.refresh_token_valid(*tokens.refresh_token));
    EXPECT_TRUE(emu.access_token_valid(tokens.access_token));
    EXPECT_EQ(tokens.scope, kDriveFileScope);

    // The browser was sent to the authorization endpoint, redirected to the
    // loopback listener and shown the success page.
    const auto visit = browser.visit();
    EXPECT_EQ(visit.auth_status, 302);
    EXPECT_EQ(visit.page_status, 200);
    EXPECT_EQ(visit.page, kSuccessPage);

    // The authorization address: every pair, in order, form-encoded.
    const auto auth = last_request(emu, "/o/oauth2/v2/auth");
    const auto query = utils::form_parse(auth.raw_query);
    // No login_hint appears in the list: it is left out when the sign-in is given no account.
    EXPECT_EQ(names_of(query),
              (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                        "code_challenge_method", "state", "access_type", "prompt",
                                        "include_granted_scopes"}));
    const std::string redirect_uri = *auth.param("redirect_uri");
    EXPECT_TRUE(redirect_uri.starts_with("http://127.0.0.1:")) << redirect_uri;
    EXPECT_EQ(redirect_uri.find('/', 7), std::string::npos) << "no path, not even a slash";
    // The blank between the two prompt values is encoded as a plus. The ampersands on both sides
    // make sure the whole pair is matched and not part of a longer value.
    EXPECT_NE(auth.raw_query.find("&prompt=consent+select_account&"), std::string::npos);
    EXPECT_NE(auth.raw_query.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A"), std::string::npos);

    // The exchange: fields in order, the same redirect URI, the verifier
    // that matches the challenge, the secret last.
    const auto exchange = last_request(emu, "/token");
    const auto form = exchange.form();
    // The order fixed here is what the indexes below rely on: 1 is the code, 2 the redirect URI
    // and 4 the verifier.
    EXPECT_EQ(names_of(form), (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id",
                                                        "code_verifier", "client_secret"}));
    EXPECT_EQ(form[0].second, "authorization_code");
    EXPECT_EQ(form[2].second, redirect_uri);
    const std::string verifier = form[4].second;
    // The challenge went out with the browser, the verifier only with the exchange. Deriving the
    // one from the other shows that both come from the same sign-in.
    EXPECT_EQ(code_challenge(verifier), *auth.param("code_challenge"));

    // None of the secrets reached the log.
    const std::string logged = logs.text();
    // In turn: refresh token, access token, authorization code, verifier, state and client secret.
    for (const std::string& secret : {*tokens.refresh_token, tokens.access_token, form[1].second, verifier,
                                      *auth.param("state"), std::string("emulator-secret")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << "logged: " << logged;
    }

    // The refresh token goes to the keychain and works from there.
    if (std::getenv("VELM_IN_SESSION")) {
        // The program has a single keychain entry, so the lock keeps other tests away from it
        // until this block ends.
        velmora::test::KeychainEntryLock lock;
        ASSERT_TRUE(token_store::save_refresh_token(*tokens.refresh_token));
        auto stored = token_store::load_refresh_token();
        ASSERT_EQ(stored, tokens.refresh_token);
        // The new GoogleAuth knows only the token read back from the keychain, so a valid access
        // token proves that the stored text still works.
        auto google = GoogleAuth::create(config, http, *stored);
        auto access = google->access_token(false);
        ASSERT_TRUE(access) << access.error().display();
        EXPECT_TRUE(emu.access_token_valid(access.value()));
        // Removes the entry again, so that no later test finds this token.
        EXPECT_TRUE(token_store::delete_refresh_token());
    }
}

// Sign-ins that end with an error, and what the browser was shown.
TEST(SignIn, FailuresEndTheSignInWithTheirError) {
    // One row: how to set up the emulator, the error expected and the page the browser should end
    // on. An error text of "*" means that only the kind is compared.
    struct Case {
        const char* name;
        std::function<void(DriveEmulator&)> arrange;
        SignInError error;
        int page_status;  // 0: the page is not checked
        std::string_view page;
    };
    // Several failures still end on the success page. The browser gets its page when the code
    // arrives, while scope, refresh token and exchange are checked later; only a refused consent
    // is known early enough for the failure page.
    const Case cases[] = {
        {"consent refused", [](DriveEmulator& e) { auto s = e.oauth(); s.deny = true; e.set_oauth(s); },
         SignInError::denied("access_denied"), 200, kFailurePage},
        {"scope not granted",
         [](DriveEmulator& e) { auto s = e.oauth(); s.granted_scope = kDriveScope; e.set_oauth(s); },
         SignInError::scope_not_granted(), 200, kSuccessPage},
        {"scope in another letter case",
         [](DriveEmulator& e) {
             auto s = e.oauth();
             // Scopes are compared letter by letter, so this differs from the configured one
             // although only the case of the last part has changed.
             s.granted_scope = "https://www.googleapis.com/auth/DRIVE.FILE";
             e.set_oauth(s);
         },
         SignInError::scope_not_granted(), 0, {}},
        {"no refresh token",
         [](DriveEmulator& e) { auto s = e.oauth(); s.issue_refresh_token = false; e.set_oauth(s); },
         SignInError::no_refresh_token(), 0, {}},
        {"empty refresh token",
         [](DriveEmulator& e) {
             // The fault answers in place of the emulator. An empty refresh token has to end in
             // the same error as one that is not there at all.
             e.push_fault(Fault::on("POST", "/token").status_code(
                 200, R"({"access_token":"ya29.x","expires_in":3599,"refresh_token":""})"));
         },
         SignInError::no_refresh_token(), 0, {}},
        {"exchange refused",
         [](DriveEmulator& e) {
             // The planted refresh token must come out as "[removed]" in the error text, while the
             // status and the rest of the answer stay readable.
             e.push_fault(Fault::on("POST", "/token").status_code(
                 400, R"({"error":"invalid_grant","refresh_token":"1//leak"})"));
         },
         SignInError::exchange(
             R"(token exchange failed (400 Bad Request): {"error":"invalid_grant","refresh_token":"[removed]"})"),
         0, {}},
        {"exchange answer not JSON",
         [](DriveEmulator& e) {
             // The text of this error depends on the message of the JSON reader, so the row leaves
             // it open with "*".
             e.push_fault(Fault::on("POST", "/token").status_code(200, "<html>"));
         },
         SignInError::exchange("*"), 0, {}},
        {"exchange gets no answer",
         // Twice: the HTTP library itself tries a dropped reused connection again.
         [](DriveEmulator& e) { e.push_fault(Fault::on("POST", "/token").dropped().repeat(2)); },
         SignInError::exchange("*"), 200, kSuccessPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveEmulator emu;
        // A client per case, closed before its emulator stops.
        auto http = http_client();
        // Has to run before sign_in: it changes the settings or queues the faults that the sign-in
        // will meet.
        c.arrange(emu);
        FollowingBrowser browser;
        auto channel = make_cancel_channel();
        auto result = sign_in(emulator_config(emu), *http, 60s, std::move(channel.receiver), browser.opener());
        ASSERT_FALSE(result);
        if (c.error.text() == "*") {
            EXPECT_EQ(result.error().kind(), c.error.kind()) << result.error().to_string();
            // Even where the wording is left open, the error has to say something.
            EXPECT_FALSE(result.error().text().empty());
        } else {
            EXPECT_EQ(result.error(), c.error) << result.error().to_string();
        }
        const auto visit = browser.visit();
        if (c.page_status) {
            EXPECT_EQ(visit.page_status, c.page_status);
            EXPECT_EQ(visit.page, c.page);
        }
    }
}

// A redirect with another state (here the emulator's, as any local program
// could send) gets the failure page but leaves the sign-in waiting for the
// real one until its time limit.
TEST(SignIn, ForgedStateLeavesTheSignInWaiting) {
    DriveEmulator emu;
    auto s = emu.oauth();
    // The emulator sends this value back in place of the state it was given, so the redirect
    // carries a code that does not belong to this sign-in.
    s.state_override = "forged";
    emu.set_oauth(s);
    auto http = http_client();
    FollowingBrowser browser;
    auto channel = make_cancel_channel();
    // The limit is short because the test waits it out in full: no valid redirect ever comes.
    auto result = sign_in(emulator_config(emu), *http, 2s, std::move(channel.receiver), browser.opener());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SignInError::timed_out());
    const auto visit = browser.visit();
    EXPECT_EQ(visit.page_status, 400);
    EXPECT_EQ(visit.page, kFailurePage);
    // The code that came with the wrong state was not exchanged.
    EXPECT_EQ(emu.count("POST", "/token"), 0u);
}

TEST(SignIn, OtherGrantedScopesAroundTheConfiguredOnePass) {
    DriveEmulator emu;
    auto s = emu.oauth();
    // The granted list is split at white space, tabs included: "openid <scope>\temail" gives three
    // entries, and it is enough that the configured scope is one of them.
    s.granted_scope = std::string("openid ") + kDriveFileScope + "\temail";
    emu.set_oauth(s);
    FollowingBrowser browser;
    auto channel = make_cancel_channel();
    auto result = sign_in(emulator_config(emu), *http_client(), 60s, std::move(channel.receiver), browser.opener());
    EXPECT_TRUE(result) << result.error().to_string();
}

TEST(SignIn, CancelAndTimeLimitEndTheWaitForTheBrowser) {
    DriveEmulator emu;
    auto http = http_client();
    int opened = 0;
    // Reports success but never visits the address, so the sign-in is left waiting until something
    // else ends it.
    BrowserOpener idle_browser = [&](const std::string&) {
        ++opened;
        return Status{};
    };
    {
        auto channel = make_cancel_channel();
        // The cancel comes after 200 ms, far inside the limit of 60 s. If it were ignored, the
        // result would be timed_out and not cancelled.
        std::thread canceller([&] {
            std::this_thread::sleep_for(200ms);
            channel.sender.send();
        });
        auto result = sign_in(emulator_config(emu), *http, 60s, std::move(channel.receiver), idle_browser);
        // The thread uses the channel by reference, so it must have finished before the block ends
        // and the channel goes away.
        canceller.join();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SignInError::cancelled());
    }
    {
        auto channel = make_cancel_channel();
        // The sender stays alive but is not used, so only the limit of 300 ms can end this wait.
        auto result = sign_in(emulator_config(emu), *http, 300ms, std::move(channel.receiver), idle_browser);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), SignInError::timed_out());
        EXPECT_EQ(result.error().to_string(), "sign-in timed out");
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(emu.count("POST", "/token"), 0u) << "nothing was exchanged";
}

TEST(SignIn, CancelAfterTheCodeArrivedDoesNotStopTheExchange) {
    DriveEmulator emu;
    // The delay keeps the exchange running long enough for the cancel to arrive in the middle of
    // it.
    emu.push_fault(Fault::on("POST", "/token").delayed(500ms));
    FollowingBrowser browser;
    auto channel = make_cancel_channel();
    std::thread canceller([&] {
        // Cancel once the browser has been shown the page, that is once the
        // code has arrived; the exchange then takes another 500 ms.
        for (int i = 0; i < 2000 && !browser.opened(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(browser.visit().page_status, 200);
        channel.sender.send();
    });
    auto result = sign_in(emulator_config(emu), *http_client(), 60s, std::move(channel.receiver), browser.opener());
    // The join stands before the assertions: a failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the whole program.
    canceller.join();
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_TRUE(result.value().refresh_token);
}

TEST(SignIn, NoClientOrNoBrowserFailsBeforeWaiting) {
    DriveEmulator emu;
    auto http = http_client();
    bool opened = false;
    OAuthConfig blank = emulator_config(emu);
    // A client id of nothing but white space counts as not configured.
    blank.client_id = " \t ";
    auto channel = make_cancel_channel();
    auto result = sign_in(blank, *http, 60s, std::move(channel.receiver), [&](const std::string&) {
        opened = true;
        return Status{};
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SignInError::not_configured());
    EXPECT_FALSE(opened);

    auto channel2 = make_cancel_channel();
    // The opener's own error is kept and put behind "cannot open browser: ", and the sign-in
    // returns at once instead of using up its 60 s.
    auto failed = sign_in(emulator_config(emu), *http, 60s, std::move(channel2.receiver),
                          [](const std::string&) { return Status(Error("xdg-open failed: exit 3")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), SignInError::local("cannot open browser: xdg-open failed: exit 3"));

    OAuthConfig plain = emulator_config(emu);
    plain.auth_url = "http://accounts.example.com/o/oauth2/v2/auth";
    auto channel3 = make_cancel_channel();
    auto refused = sign_in(plain, *http, 60s, std::move(channel3.receiver), [&](const std::string&) {
        opened = true;
        return Status{};
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), SignInError::Kind::Local);
    // The flag is shared with the first part of the test, where it also had to stay false; the
    // opener in between does not touch it.
    EXPECT_FALSE(opened) << "a plain-http address off this machine is never opened";
}

TEST(SignIn, AuthorizationAddressIsFormEncodedInOrder) {
    // The blank in the client id shows the form encoding, where it becomes a plus. No secret is
    // needed to build the address.
    OAuthConfig c = OAuthConfig::google("id 1.apps", std::nullopt, kDriveFileScope);
    EXPECT_EQ(build_auth_url(c, "http://127.0.0.1:5000", "CH_-", "st", "a+b@example.com"),
              "https://accounts.google.com/o/oauth2/v2/auth?client_id=id+1.apps"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&code_challenge=CH_-"
              "&code_challenge_method=S256&state=st&access_type=offline&prompt=consent+select_account"
              "&include_granted_scopes=true&login_hint=a%2Bb%40example.com");
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth

namespace velmora::sync::google_drive::auth {
namespace {

// The real browser: headless Chromium opens the authorization address,
// follows the emulator's redirect to the loopback listener and renders the
// page it is given.
TEST(SignInWithChromium, BrowserFollowsTheRedirectAndShowsTheSuccessPage) {
    // A machine without the browser skips the test and does not fail it.
    if (!testing::ChromiumBrowser::find()) GTEST_SKIP() << "chromium is not installed";
    DriveEmulator emu;
    testing::ChromiumBrowser chromium;
    auto channel = make_cancel_channel();
    auto result = sign_in(emulator_config(emu), *http_client(), 120s, std::move(channel.receiver), chromium.opener());
    // Read before the assertion, so that the failure message can show what the browser had
    // rendered.
    const std::string dom = chromium.dom();
    ASSERT_TRUE(result) << result.error().to_string() << "\nDOM: " << dom;
    EXPECT_TRUE(emu.refresh_token_valid(*result.value().refresh_token));
    EXPECT_NE(dom.find("<title>Velmora</title>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<h2>Velmora</h2>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<p>Signed in. You can close this tab and return to Velmora.</p>"), std::string::npos) << dom;
    // The page carries its message in English and in Chinese at once, so both texts must be in the
    // same document.
    EXPECT_NE(dom.find("<p>登入完成，請關閉此分頁並回到 Velmora。</p>"), std::string::npos) << dom;
    // A single visit to the authorization address was enough; the browser did not load it again.
    EXPECT_EQ(emu.count("GET", "/o/oauth2/v2/auth"), 1u);
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
