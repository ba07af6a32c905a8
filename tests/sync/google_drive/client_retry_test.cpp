// The request-and-retry loop against the emulator, with the back-off
// sleeps recorded instead of slept.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "sync/google_drive/client.hpp"
#include "utils/log.hpp"

namespace velmora::sync::google_drive::client {
namespace {

using namespace std::chrono_literals;
using testing::DriveEmulator;
using testing::EmulatorTokens;
using testing::Fault;
using Kind = DriveError::Kind;

// RetryTest's get() requests this path and the faults are queued for it, so both have to use the
// same constant for a fault to meet the call.
const std::string kPath = "/drive/v3/changes/startPageToken";

std::string error_json(int code, const std::string& message, const std::string& reason) {
    return testing::google_error_body(code, message, reason);
}

// Drive's "Invalid Value" answer naming the refused part of the request.
std::string invalid_value_at(const std::string& location_type, const std::string& location) {
    // The message is the same whatever was refused, so only locationType and location tell one
    // answer from another. The status table below depends on that: "parameter" with "pageToken"
    // means an expired page token, while changing either one gives a plain 400 error.
    nlohmann::json item = {{"domain", "global"},          {"reason", "invalid"},
                           {"message", "Invalid Value"}, {"locationType", location_type},
                           {"location", location}};
    // The braces around item make "errors" an array holding one object.
    nlohmann::json body = {{"error", {{"code", 400}, {"message", "Invalid Value"}, {"errors", {item}}}}};
    return body.dump();
}

// Gives each test its own emulator, token source and list of waits. Clients from make() share
// these, so a test that makes several calls has to clear the request log or the waits before
// counting again.
struct RetryTest : ::testing::Test {
    DriveEmulator emu;
    // Built from emu, so it has to stay declared after it. Its counters (forced, calls) add up
    // over all clients a test makes.
    std::shared_ptr<EmulatorTokens> tokens = std::make_shared<EmulatorTokens>(emu);
    HttpClientHandle http = std::make_shared<HttpClient>(HttpClient::Options{});
    std::vector<std::chrono::nanoseconds> waits;

    // An empty base means the emulator's address. The sleeper stores the requested wait and
    // returns, so back-offs of many seconds cost no time. It captures the fixture, which the
    // returned client must not outlive.
    DriveClient make(RetryPolicy policy = {}, std::string base = "") {
        DriveClient c(http, base.empty() ? emu.base_url() : base, tokens, policy);
        c.set_sleeper([this](std::chrono::nanoseconds d) { waits.push_back(d); });
        return c;
    }
    DriveResult<HttpResponse> get(const DriveClient& c) { return c.send("GET", kPath, {}, {}); }
};

// Only slashes at the end go; those after the scheme, an empty base and non-ASCII bytes stay as
// they are. No request is sent, so the null token source is not needed.
TEST(DriveClientNew, RemovesEveryTrailingSlash) {
    auto http = std::make_shared<HttpClient>(HttpClient::Options{});
    EXPECT_EQ(DriveClient(http, "https://host.example//", nullptr, {}).base_url(), "https://host.example");
    EXPECT_EQ(DriveClient(http, "", nullptr, {}).base_url(), "");
    EXPECT_EQ(DriveClient(http, "https://h/é", nullptr, {}).base_url(), "https://h/é");
}

// Retry n waits the first delay doubled n times, up to the cap, plus jitter of k/1000 of a
// quarter, with k from 0 to 999. The largest factor is therefore 1.24975: for n = 3 that is 8 s to
// 9.998 s. The jitter may go above the cap, so n = 5 and n = 40 both reach up to 39.992 s.
TEST(RetryPolicyDelay, ExponentialWithBoundedJitter) {
    RetryPolicy p;  // 1 s, 32 s
    struct Row {
        std::uint32_t n;
        double low, high;
    } rows[] = {{0, 1.0, 1.24975}, {3, 8.0, 9.998}, {5, 32.0, 39.992}, {40, 32.0, 39.992}};
    for (const auto& r : rows) {
        // delay() draws its own random number, so only the bounds can be checked, over several
        // draws.
        for (int i = 0; i < 20; ++i) {
            double d = std::chrono::duration<double>(p.delay(r.n)).count();
            EXPECT_GE(d, r.low) << r.n;
            EXPECT_LE(d, r.high) << r.n;
        }
    }
    std::array<std::uint8_t, 16> zero{};  // a number that is a multiple of 1000
    EXPECT_EQ(p.delay_with(2, zero), 4s);
    // The 16 bytes are read as one number, most significant byte first: 0x03E7 at the end is 3 *
    // 256 + 231 = 999, the largest jitter, and 1 s becomes 1.24975 s.
    std::array<std::uint8_t, 16> nine99{};
    nine99[14] = 0x03;
    nine99[15] = 0xE7;  // 999
    EXPECT_EQ(p.delay_with(0, nine99), 1249750000ns);
    // With the cap out of the way, the doubling itself is seen to stop at 16 steps: 2^16 = 65536
    // s, and step 17 gives no more.
    RetryPolicy wide{1s, std::chrono::nanoseconds::max(), 60s, 5};
    EXPECT_EQ(wide.delay_with(17, zero), wide.delay_with(16, zero));
    EXPECT_EQ(wide.delay_with(16, zero), 65536s);
    // Half the maximum times 8 does not fit in the nanosecond count, so the result has to stay at
    // the maximum instead of wrapping round.
    RetryPolicy huge{std::chrono::nanoseconds::max() / 2, std::chrono::nanoseconds::max(), 60s, 5};
    EXPECT_EQ(huge.delay_with(3, zero), std::chrono::nanoseconds::max());
}

// Five attempts have four waits between them: none follows the last failure, and the error
// returned is that of the last answer, "backend 5".
TEST_F(RetryTest, ServerErrorsAreRetriedWithBackoffUntilTheAttemptLimit) {
    auto logger = log::get("velmora::sync::google_drive::client");
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(sink);
    auto old_level = logger->level();
    // At debug level the sink receives the logger's lines from debug upwards, so the count of four
    // below also shows that nothing but the retries was logged there.
    logger->set_level(spdlog::level::debug);

    for (int i = 1; i <= 5; ++i)
        emu.push_fault(Fault::on("GET", kPath).status_code(503, error_json(503, "backend " + std::to_string(i), "backendError")));
    auto r = get(make());

    // The logger outlives this test. Its level and sinks are put back before the first ASSERT,
    // which would return early and leave them changed for later tests.
    logger->set_level(old_level);
    logger->sinks().pop_back();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DriveError::server(503, "backend 5"));
    EXPECT_EQ(emu.count("GET", kPath), 5u);
    ASSERT_EQ(waits.size(), 4u);
    // The waits start at 1, 2, 4 and 8 s, each with up to 24.975 % of jitter on top.
    for (std::size_t i = 0; i < 4; ++i) {
        double d = std::chrono::duration<double>(waits[i]).count();
        EXPECT_GE(d, double(1 << i));
        EXPECT_LE(d, (1 << i) * 1.24975);
    }
    auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The text is matched only up to "in ", since the wait that follows varies with the
        // jitter.
        EXPECT_NE(lines[i].find("drive request failed (Google Drive server error 503: backend " +
                                std::to_string(i + 1) + "); retry " + std::to_string(i + 1) + " in "),
                  std::string::npos)
            << lines[i];
    }
    EXPECT_EQ(lines[0].find("Bearer"), std::string::npos);
}

// A number in the header replaces the computed back-off and gets no jitter, but the 32 s cap still
// holds, so "120" waits 32 s. For "0" the sleeper is not called at all. A date is not read as a
// wait, which leaves the first back-off of 1 s to 1.24975 s.
TEST_F(RetryTest, RetryAfterDecidesTheWait) {
    struct Row {
        std::string header;
        std::optional<std::chrono::nanoseconds> exact;  // none: the computed back-off
    } rows[] = {{"120", 32s}, {"0", 0ns}, {"+3", 3s}, {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}};
    for (const auto& row : rows) {
        waits.clear();
        emu.clear_requests();
        emu.push_fault(Fault::on("GET", kPath).status_code(429).retry_after_value(row.header));
        auto r = get(make());
        ASSERT_TRUE(r) << row.header;
        EXPECT_EQ(emu.count("GET", kPath), 2u);
        if (row.exact && *row.exact == 0ns) {
            EXPECT_TRUE(waits.empty()) << row.header;  // retried at once
        } else if (row.exact) {
            ASSERT_EQ(waits.size(), 1u);
            EXPECT_EQ(waits[0], *row.exact) << row.header;
        } else {
            ASSERT_EQ(waits.size(), 1u);
            EXPECT_GE(waits[0], 1s);
            EXPECT_LE(waits[0], 1249750000ns);
        }
    }
}

// One leading plus sign is allowed, but no spaces, minus sign or exponent. The largest 64-bit
// value is accepted, and one more is refused instead of wrapping round to 0.
TEST(RetryAfterSeconds, AcceptsOnlyPlainDecimalSeconds) {
    EXPECT_EQ(retry_after_seconds("7"), 7u);
    EXPECT_EQ(retry_after_seconds("+3"), 3u);
    EXPECT_EQ(retry_after_seconds("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "++3", "-3", " 3", "3 ", "3\t", "1e3", "18446744073709551616",
                            "Wed, 21 Oct 2026 07:28:00 GMT", "3\x80"})
        EXPECT_FALSE(retry_after_seconds(bad)) << bad;
}

TEST_F(RetryTest, A401ForcesOneRefreshThatIsNotCounted) {
    // With one attempt allowed the call still succeeds: the refresh is free.
    emu.push_fault(Fault::on("GET", kPath).status_code(401));
    // The policy's values are the first delay, the cap, the time limit of a request and the number
    // of attempts.
    auto r = get(make(RetryPolicy{1s, 32s, 60s, 1}));
    ASSERT_TRUE(r);
    EXPECT_EQ(tokens->forced, 1);
    EXPECT_TRUE(waits.empty());

    // A stale token that the server refuses is replaced the same way.
    emu.expire_access_tokens();
    ASSERT_TRUE(get(make(RetryPolicy{1s, 32s, 60s, 1})));
    EXPECT_EQ(tokens->forced, 2);
}

// The refresh is granted once per call. A second 401 ends the call even though the default policy
// has attempts left.
TEST_F(RetryTest, TwoUnauthorizedAnswersGiveAuthWithTheSecondMessage) {
    emu.push_fault(Fault::on("GET", kPath).status_code(401, error_json(401, "first", "authError")));
    emu.push_fault(Fault::on("GET", kPath).status_code(401, error_json(401, "second", "authError")));
    auto r = get(make());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DriveError::auth("second"));
    EXPECT_EQ(tokens->forced, 1);
    EXPECT_EQ(emu.count("GET", kPath), 2u);
}

// When the forced refresh fails, its error is returned in place of the 401's, and the request is
// not sent again.
TEST_F(RetryTest, AFailingRefreshOrTokenFetchIsReturnedAtOnce) {
    tokens->fail_refresh = DriveError::auth("invalid_grant: ");
    emu.push_fault(Fault::on("GET", kPath).status_code(401));
    auto r = get(make());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DriveError::auth("invalid_grant: "));
    EXPECT_EQ(emu.count("GET", kPath), 1u);

    // The token is fetched before the request, so nothing reaches the emulator. The error is of
    // kind Network, yet it is not retried as a network failure of the request itself would be.
    tokens->fail_always = DriveError::network("token refresh: could not resolve host");
    emu.clear_requests();
    auto r2 = get(make());
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().kind(), Kind::Network);
    EXPECT_EQ(emu.requests().size(), 0u);
    EXPECT_TRUE(waits.empty());
}

// The last column tells the two outcomes apart: 5 requests mean the error was retried to the
// limit, 1 that it was returned at once. A 403 is retried only for the exact spelling of its
// reason. A body that is not a usable error object, such as HTML or JSON with a repeated key,
// becomes the error text itself, cut to 300 characters.
TEST_F(RetryTest, StatusesMapToKindsAndOnlyTransientOnesRetry) {
    std::string html(5000, 'h');
    html.replace(0, 6, "<html>");
    struct Row {
        int status;
        std::string body;
        DriveError expected;
        std::size_t requests;
    } rows[] = {
        {403, error_json(403, "slow down", "userRateLimitExceeded"), DriveError::rate_limited("slow down"), 5},
        {403, error_json(403, "slow down", "UserRateLimitExceeded"), DriveError::forbidden("slow down"), 1},
        {403, error_json(403, "no", "insufficientFilePermissions"), DriveError::forbidden("no"), 1},
        {400, error_json(400, "Invalid page Token value", "invalid"), DriveError::page_token_expired(), 1},
        {400, error_json(400, "Invalid pageSize", "invalid"), DriveError::api(400, "Invalid pageSize"), 1},
        // Google names the refused parameter only in the error item.
        {400, invalid_value_at("parameter", "pageToken"), DriveError::page_token_expired(), 1},
        {400, invalid_value_at("parameter", "pageSize"), DriveError::api(400, "Invalid Value"), 1},
        {400, invalid_value_at("header", "pageToken"), DriveError::api(400, "Invalid Value"), 1},
        {404, error_json(404, "File not found: x.", "notFound"), DriveError::not_found(), 1},
        {409, error_json(409, "exists", "duplicate"), DriveError::already_exists(), 1},
        {410, "", DriveError::page_token_expired(), 1},
        {502, html, DriveError::server(502, html.substr(0, 300)), 5},
        {418, "{\"error\":{\"errors\":[]}}", DriveError::api(418, ""), 1},
        {302, "moved", DriveError::api(302, "moved"), 1},
        {500, "{\"error\":{\"message\":\"a\",\"message\":\"b\"}}",
         DriveError::server(500, "{\"error\":{\"message\":\"a\",\"message\":\"b\"}}"), 5},
    };
    // Five faults are queued so that a retried status fails on each attempt. A row that stops
    // after one request leaves four of them, which must be cleared or the next row would meet
    // them.
    for (const auto& row : rows) {
        emu.clear_requests();
        emu.push_fault(Fault::on("GET", kPath).status_code(row.status, row.body).repeat(5));
        auto r = get(make());
        emu.clear_faults();
        ASSERT_FALSE(r) << row.status;
        EXPECT_EQ(r.error(), row.expected) << row.status << " " << r.error().display();
        EXPECT_EQ(emu.count("GET", kPath), row.requests) << row.status;
    }
}

// Each "é" is two bytes in UTF-8, so the 300 characters kept are 600 bytes; a cut at 300 bytes
// would keep only 150. The invalid last byte lies beyond the cut and leaves the kept text
// unchanged.
TEST_F(RetryTest, ErrorTextIsCutAtCharactersNotBytes) {
    std::string body;
    for (int i = 0; i < 400; ++i) body += "é";
    body += "\xff";
    emu.push_fault(Fault::on("GET", kPath).status_code(404 + 14, body));  // 418
    auto r = get(make());
    ASSERT_FALSE(r);
    std::string want;
    for (int i = 0; i < 300; ++i) want += "é";
    EXPECT_EQ(r.error(), DriveError::api(418, want));
}

// The inner emulator is destroyed at the end of its block, which leaves a port where nothing
// answers. The token source is asked once per attempt, hence 5 calls beside 4 waits.
TEST_F(RetryTest, NetworkFailuresAreRetriedAndTheLastDescriptionKept) {
    int port = 0;
    {
        DriveEmulator gone;
        port = gone.port();
    }
    auto r = get(make({}, "http://127.0.0.1:" + std::to_string(port)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::Network);
    EXPECT_FALSE(r.error().text().empty());
    EXPECT_EQ(waits.size(), 4u);
    EXPECT_EQ(tokens->calls, 5);

    // A dropped connection before any answer is retried too.
    waits.clear();
    emu.push_fault(Fault::on("GET", kPath).dropped());
    ASSERT_TRUE(get(make()));
    EXPECT_EQ(waits.size(), 1u);
}

// Network errors are normally retried, so one attempt is allowed to keep the refusal short.
TEST_F(RetryTest, PlainHttpIsRefusedForOtherThanLoopback) {
    auto r = get(make(RetryPolicy{1s, 32s, 60s, 1}, "http://drive.example.com"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::Network);
    EXPECT_NE(r.error().text().find("loopback"), std::string::npos);
    EXPECT_TRUE(url_allowed("https://www.googleapis.com"));
    EXPECT_TRUE(url_allowed("http://127.0.0.1:8080/x"));
    EXPECT_TRUE(url_allowed("http://[::1]:80"));
    EXPECT_FALSE(url_allowed("http://127.0.0.1.example.com/"));
    EXPECT_FALSE(url_allowed("http://localhost.example/"));
    EXPECT_FALSE(url_allowed("http://127.0.0.1@evil.example/"));
    EXPECT_FALSE(url_allowed("ftp://127.0.0.1/"));
}

TEST_F(RetryTest, EachAttemptSendsTheSameRequestWithAFreshBearer) {
    emu.push_fault(Fault::on("POST", "/upload").status_code(503));
    Query q{{"uploadType", "media"}, {"fields", "id,name"}, {"q", "a b'c/é"}};
    // The length is given because the body holds a zero byte; without it the string would end
    // after "x".
    auto r = make().send("POST", "/upload/drive/v3/files", q, RawBody{std::string("x\0y", 3), "text/plain"});
    ASSERT_TRUE(r) << r.error().display();
    auto log = emu.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, log[1].body);
    EXPECT_EQ(log[0].body, std::string("x\0y", 3));
    // The parameters keep their order. A space becomes "+", and the comma, quote, slash and each
    // byte of "é" are percent-encoded.
    EXPECT_EQ(log[0].raw_query, "uploadType=media&fields=id%2Cname&q=a+b%27c%2F%C3%A9");
    EXPECT_EQ(log[1].raw_query, log[0].raw_query);
    EXPECT_EQ(log[1].header("Authorization").rfind("Bearer ya29.", 0), 0u);
    EXPECT_EQ(log[1].header("Content-Type"), "text/plain");
    EXPECT_EQ(log[1].header("User-Agent"), "Velmora/2.0.6");
}

// Once a success status has arrived, a body that cannot be used ends the call. What the reader
// rejects is reported as bad JSON with the reader's message, and a body cut short is a Network
// error. Two calls make two requests and no waits.
TEST_F(RetryTest, SuccessfulAnswersAreNeverRetried) {
    auto client = make();
    auto read_token = [](std::string_view body) -> Result<std::string> {
        if (body.find("startPageToken") == std::string_view::npos) return Error("no token");
        return std::string(body);
    };
    emu.push_fault(Fault::on("GET", kPath).json_fault(Fault::Json::Malformed));
    auto bad = client.send_json<std::string>("GET", kPath, {}, {}, read_token);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), DriveError::other("bad JSON from Drive: no token"));

    emu.push_fault(Fault::on("GET", kPath).truncated());
    auto cut = client.send_json<std::string>("GET", kPath, {}, {}, read_token);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind(), Kind::Network);
    EXPECT_EQ(emu.count("GET", kPath), 2u);
    EXPECT_TRUE(waits.empty());
}

// The answer is held back for 1 s against a limit of 200 ms, and the single attempt keeps a retry
// from succeeding after the fault is used up.
TEST_F(RetryTest, ARequestOverItsTimeLimitFailsAsNetwork) {
    emu.push_fault(Fault::on("GET", kPath).delayed(1s));
    auto r = get(make(RetryPolicy{1s, 32s, 200ms, 1}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::Network);
}

}  // namespace
}  // namespace velmora::sync::google_drive::client
