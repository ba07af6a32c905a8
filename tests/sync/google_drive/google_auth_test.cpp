// Access tokens from the refresh token, against the loopback OAuth
// emulator, with a clock the test moves.
#include "sync/google_drive/auth.hpp"

#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "support/drive_emulator/drive_emulator.hpp"

namespace velmora::sync::google_drive::auth {
namespace {

using namespace std::chrono_literals;
using testing::DriveEmulator;
using testing::Fault;

// Ties a GoogleAuth to a loopback emulator, a clock held in `now` and a log of reported refresh
// tokens. A test adjusts the emulator or the secret, calls make(), then checks both the returned
// tokens and the requests that the emulator recorded. The auth object's callbacks point back into
// the fixture, so the fixture has to outlive it and stay at the same address.
struct Fixture {
    DriveEmulator emu;
    HttpClientHandle http = std::make_shared<HttpClient>(HttpClient::Options{});
    // Starts at the real time but moves only when a test adds to it, so expiry can be checked to
    // the second without waiting.
    GoogleAuth::Clock::time_point now = GoogleAuth::Clock::now();
    std::vector<std::string> rotated;
    // Members are initialised in declaration order, so this must stay below `emu`, which issues
    // the token.
    std::string refresh_token = emu.issue_refresh_token();

    OAuthConfig config() const {
        OAuthConfig c;
        c.client_id = emu.oauth().client_id;
        c.auth_url = emu.auth_url();
        c.token_url = emu.token_url();
        c.revoke_url = emu.revoke_url();
        c.scope = kDriveFileScope;
        c.client_secret = secret;
        return c;
    }
    // config() reads this when make() runs, so a test that wants no secret has to reset it before
    // calling make().
    std::optional<std::string> secret = "test-secret";
    // Both lambdas capture `this`: one appends reported tokens to `rotated`, the other returns the
    // current value of `now`, so later clock changes reach an auth object that already exists.
    std::shared_ptr<GoogleAuth> make(std::string token) {
        return GoogleAuth::create(
            config(), http, std::move(token), [this](const std::string& t) { rotated.push_back(t); },
            [this] { return now; });
    }
    std::shared_ptr<GoogleAuth> make() { return make(refresh_token); }
    // Counts requests at the token endpoint, including those answered by a queued fault, so it
    // measures attempts and not successes.
    std::size_t refreshes() const { return emu.count("POST", "/token"); }
    // Queues a canned answer for a coming token request. Several queued answers are used in the
    // order they were pushed, after which the emulator answers for itself again.
    void answer_token_with(int status, std::string body) {
        emu.push_fault(Fault::on("POST", "/token").status_code(status, std::move(body)));
    }
};

TEST(GoogleAuth, RefreshesOnFirstUseAndCachesUntil60SecondsBeforeTheEnd) {
    Fixture f;
    auto settings = f.emu.oauth();
    settings.access_token_lifetime = 1000;
    f.emu.set_oauth(settings);
    auto auth = f.make();

    auto first = auth->access_token(false);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_TRUE(f.emu.access_token_valid(first.value()));
    EXPECT_EQ(f.refreshes(), 1u);
    // The newest recorded request is the refresh just made. Comparing ordered pairs also fixes the
    // field order, which the rotation test relies on when it reads the refresh token at index 1.
    const auto form = f.emu.requests().back().form();
    const utils::FormPairs want = {{"grant_type", "refresh_token"},
                                   {"refresh_token", f.refresh_token},
                                   {"client_id", f.config().client_id},
                                   {"client_secret", "test-secret"}};
    EXPECT_EQ(form, want);

    // With a lifetime of 1000 s, moving 939 s leaves 61 s, just outside the 60 s margin. The next
    // second reaches the margin exactly, and that already counts as expired.
    f.now += 1000s - 61s;
    auto cached = auth->access_token(false);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached.value(), first.value());
    EXPECT_EQ(f.refreshes(), 1u) << "61 s left: the cached token";

    f.now += 1s;
    auto renewed = auth->access_token(false);
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed.value(), first.value());
    EXPECT_EQ(f.refreshes(), 2u) << "60 s left: a refresh";

    // The token just renewed has its full lifetime left, so the third request can only come from
    // the force flag.
    auto forced = auth->access_token(true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(f.refreshes(), 3u) << "force always refreshes";
    EXPECT_TRUE(f.rotated.empty());
}

TEST(GoogleAuth, LifetimeDefaultsTo3600AndZeroMeansEveryCallRefreshes) {
    Fixture f;
    auto auth = f.make();
    f.answer_token_with(200, R"({"access_token":"ya29.no-lifetime"})");
    ASSERT_EQ(auth->access_token(false).value(), "ya29.no-lifetime");
    // With no `expires_in` the lifetime is 3600 s: after 3539 s there are 61 s left and the token
    // is kept, and one second later it is replaced.
    f.now += 3539s;
    EXPECT_EQ(auth->access_token(false).value(), "ya29.no-lifetime");
    f.now += 1s;
    EXPECT_NE(auth->access_token(false).value(), "ya29.no-lifetime");
    EXPECT_EQ(f.refreshes(), 2u);

    // Two answers are queued because a token with zero lifetime is already inside the margin. The
    // unforced call that follows must therefore refresh again and receive the second one.
    f.answer_token_with(200, R"({"access_token":"ya29.zero","expires_in":0})");
    f.answer_token_with(200, R"({"access_token":"ya29.zero2","expires_in":0})");
    EXPECT_EQ(auth->access_token(true).value(), "ya29.zero");
    EXPECT_EQ(auth->access_token(false).value(), "ya29.zero2");

    // A lifetime beyond the clock's range is clamped, not an overflow.
    f.answer_token_with(200, R"({"access_token":"ya29.forever","expires_in":18446744073709551615})");
    EXPECT_EQ(auth->access_token(true).value(), "ya29.forever");
    // The lifetime sent is 2^64 - 1 seconds. If adding it to the clock wrapped round, the expiry
    // could land in the past and the next call would refresh; a century later the token must still
    // come from the cache.
    f.now += 24h * 365 * 100;
    EXPECT_EQ(auth->access_token(false).value(), "ya29.forever");
}

// With rotation on, each refresh answer carries a new refresh token. It must replace the stored
// one for the next request and reach the callback, so that the caller can keep it.
TEST(GoogleAuth, RotatedRefreshTokenIsKeptAndReportedOnce) {
    Fixture f;
    auto settings = f.emu.oauth();
    settings.rotate_refresh_token = true;
    f.emu.set_oauth(settings);
    auto auth = f.make();
    ASSERT_TRUE(auth->access_token(false));
    ASSERT_EQ(f.rotated.size(), 1u);
    EXPECT_NE(f.rotated[0], f.refresh_token);
    EXPECT_TRUE(f.emu.refresh_token_valid(f.rotated[0]));

    ASSERT_TRUE(auth->access_token(true)) << "the next refresh sends the new token";
    // Index 1 of the form is `refresh_token`. It holds the token from the first rotation, and this
    // second refresh rotates once more, which brings the reports to two.
    EXPECT_EQ(f.emu.requests().back().form()[1].second, f.rotated[0]);
    EXPECT_EQ(f.rotated.size(), 2u);

    // An answer that repeats the stored token, or carries an empty one,
    // changes nothing and reports nothing.
    const std::string current = f.rotated.back();
    f.answer_token_with(200, R"({"access_token":"a","refresh_token":")" + current + R"("})");
    f.answer_token_with(200, R"({"access_token":"b","refresh_token":""})");
    ASSERT_TRUE(auth->access_token(true));
    ASSERT_TRUE(auth->access_token(true));
    EXPECT_EQ(f.rotated.size(), 2u);
    // Rotation is turned off so that the last refresh brings no new token; its request then shows
    // which token was still stored after the two canned answers.
    settings.rotate_refresh_token = false;
    f.emu.set_oauth(settings);
    ASSERT_TRUE(auth->access_token(true));
    EXPECT_EQ(f.emu.requests().back().form()[1].second, current);
}

// A recognised OAuth error code decides first, even over a 5xx status: 503 with invalid_grant is
// an auth error, while a bare 503 is a server error. Other refusals become an auth error made of
// the status and the body. invalid_request takes that general path, where the access token's value
// is replaced by "[removed]" before the body enters the message. A body that is not JSON is quoted
// as it came.
TEST(GoogleAuth, RefusedRefreshesAreClassified) {
    struct Case {
        int status;
        std::string body;
        DriveError want;
    } cases[] = {
        {400, R"({"error":"invalid_grant"})", DriveError::auth("invalid_grant: ")},
        {401, R"({"error":"unauthorized_client","error_description":"Unauthorized"})",
         DriveError::auth("unauthorized_client: Unauthorized")},
        {401, "not json", DriveError::auth("token refresh failed (401 Unauthorized): not json")},
        {400, R"({"error":"invalid_request","access_token":"ya29.leak"})",
         DriveError::auth(R"(token refresh failed (400 Bad Request): {"access_token":"[removed]","error":"invalid_request"})")},
        {499, "", DriveError::auth("token refresh failed (499 <unknown status code>): ")},
        {503, "", DriveError::server(503, "token endpoint")},
        {503, R"({"error":"invalid_grant","error_description":"gone"})", DriveError::auth("invalid_grant: gone")},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps queued answers, cached tokens and request counts from
        // carrying over.
        Fixture f;
        auto auth = f.make();
        f.answer_token_with(c.status, c.body);
        auto r = auth->access_token(false);
        ASSERT_FALSE(r) << c.status << " " << c.body;
        EXPECT_EQ(r.error(), c.want) << r.error().display();
    }
    // The emulator's own refusal of an unknown token.
    Fixture f;
    // This token was never issued by the emulator, so the refusal comes from its own check and not
    // from a queued answer.
    auto auth = f.make("1//unknown");
    auto r = auth->access_token(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DriveError::auth("invalid_grant: Token has been expired or revoked."));

    // Google's refusal of a refresh without the client secret: no
    // client_secret field is sent when there is none.
    Fixture unsecret;
    // Has to precede make(), which builds the configuration from the fixture.
    unsecret.secret.reset();
    auto refused = unsecret.make()->access_token(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              DriveError::auth(R"(token refresh failed (400 Bad Request): {"error":"invalid_request",)"
                               R"("error_description":"client_secret is missing."})"));
    // The three fields left are the grant type, the refresh token and the client id.
    EXPECT_EQ(unsecret.emu.requests().back().form().size(), 3u);
}

// Two kinds of failure follow a good refresh: an answer without a token, and a lost connection.
// Neither may clear or overwrite the cached token, which is still within its lifetime because the
// clock does not move.
TEST(GoogleAuth, FailedRefreshLeavesTheCachedTokenInPlace) {
    Fixture f;
    auto auth = f.make();
    auto good = auth->access_token(false);
    ASSERT_TRUE(good);

    f.answer_token_with(200, R"({"expires_in":3599})");
    // Forcing is needed here: an unforced call would be served from the cache and the queued
    // answer would stay unused.
    auto bad = auth->access_token(true);
    ASSERT_FALSE(bad);
    // A 200 answer that cannot be read is neither an auth nor a network error, so it is reported
    // as Other.
    EXPECT_EQ(bad.error().kind(), DriveError::Kind::Other);
    EXPECT_TRUE(bad.error().text().starts_with("bad token response: missing field `access_token`"))
        << bad.error().text();

    // Twice: the HTTP library itself tries a dropped reused connection again.
    f.emu.push_fault(Fault::on("POST", "/token").dropped().repeat(2));
    auto dropped = auth->access_token(true);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().kind(), DriveError::Kind::Network);
    EXPECT_TRUE(dropped.error().text().starts_with("token refresh: ")) << dropped.error().text();

    auto cached = auth->access_token(false);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached.value(), good.value());
}

// A token handed in from outside follows the same expiry rule as a refreshed one. Without a
// lifetime it gets 3600 s, so after 3539 s it has 61 s left and is still used, with no request
// sent at all.
TEST(GoogleAuth, SetAccessTokenIsUsedWithoutARefresh) {
    Fixture f;
    auto auth = f.make();
    auth->set_access_token("ya29.from-sign-in", 3599);
    EXPECT_EQ(auth->access_token(false).value(), "ya29.from-sign-in");
    auth->set_access_token("ya29.default", std::nullopt);
    f.now += 3539s;
    EXPECT_EQ(auth->access_token(false).value(), "ya29.default");
    EXPECT_EQ(f.refreshes(), 0u);
    EXPECT_TRUE(f.rotated.empty());
}

// Callers that arrive during a refresh must wait for its result instead of starting their own;
// otherwise the count could reach four.
TEST(GoogleAuth, ConcurrentCallersShareOneRefresh) {
    Fixture f;
    auto auth = f.make();
    // The delay holds the first refresh open long enough for the other threads to arrive while it
    // is running.
    f.emu.push_fault(Fault::on("POST", "/token").delayed(200ms));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates beneath them.
    std::vector<std::string> got(4);
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value because the loop changes it while earlier threads may still be
        // running.
        threads.emplace_back([&, i] { got[i] = auth->access_token(false).value(); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(f.refreshes(), 1u);
    for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

TEST(GoogleAuth, RevokeAnswers) {
    {
        Fixture f;
        auto auth = f.make();
        ASSERT_TRUE(auth->revoke());
        EXPECT_FALSE(f.emu.refresh_token_valid(f.refresh_token));
        EXPECT_EQ(f.emu.requests().back().form(), (utils::FormPairs{{"token", f.refresh_token}}));
        // Depends on the revoke above: the token is already invalid, the emulator answers 400, and
        // the wanted end state has been reached.
        EXPECT_TRUE(auth->revoke()) << "400 (already revoked) counts as success";
    }
    {
        Fixture f;
        auto auth = f.make();
        // Only the 400 answer is shown to pass as success; a 401 comes back as an API error with
        // its status.
        f.emu.push_fault(Fault::on("POST", "/revoke").status_code(401));
        auto r = auth->revoke();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), DriveError::api(401, "revoke failed"));
    }
    {
        Fixture f;
        auto auth = f.make();
        // With the emulator stopped there is no HTTP answer, so the failure is of the Network kind
        // instead of an API error with a status.
        f.emu.stop();
        auto r = auth->revoke();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), DriveError::Kind::Network);
        EXPECT_FALSE(r.error().text().empty());
    }
}

// The Drive client takes its bearer token from GoogleAuth; a token that
// Drive no longer accepts is answered 401 and replaced by a forced refresh.
TEST(GoogleAuth, DriveClientRefreshesAfterA401) {
    Fixture f;
    auto auth = f.make();
    client::RetryPolicy retry;
    client::DriveClient drive(f.http, f.emu.base_url(), auth, retry);
    // Replaces the client's waiting with a no-op, so a retry costs no real time.
    drive.set_sleeper([](std::chrono::nanoseconds) {});
    const client::Query about = {{"fields", "user(emailAddress)"}};

    ASSERT_TRUE(drive.send("GET", "/drive/v3/about", about, {}));
    EXPECT_EQ(f.refreshes(), 1u);
    const std::string first = f.emu.requests().back().header("Authorization");

    // Expires the tokens on the emulator's side only. By the fixture's clock the cached token is
    // still fresh, so nothing but the 401 tells the client to force a refresh.
    f.emu.expire_access_tokens();
    auto again = drive.send("GET", "/drive/v3/about", about, {});
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(f.refreshes(), 2u);
    // The newest request is the repeated call, sent after the 401 and the refresh, so its header
    // carries the replacement token.
    const std::string second = f.emu.requests().back().header("Authorization");
    EXPECT_TRUE(second.starts_with("Bearer ya29.")) << second;
    EXPECT_NE(second, first);

    // Once the grant is revoked the refresh itself is refused.
    ASSERT_TRUE(auth->revoke());
    // Makes Drive refuse the cached token, which leads the client to a refresh that the revoked
    // grant can no longer satisfy. The caller then receives the refresh's auth error, not the 401
    // that started it.
    f.emu.expire_access_tokens();
    auto refused = drive.send("GET", "/drive/v3/about", about, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), DriveError::auth("invalid_grant: Token has been expired or revoked."));
}

TEST(GoogleAuth, ReasonPhrases) {
    EXPECT_EQ(status_with_reason(400), "400 Bad Request");
    EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
    // A code without a known phrase still gives a complete text; the 499 case in
    // RefusedRefreshesAreClassified relies on this fallback.
    EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
