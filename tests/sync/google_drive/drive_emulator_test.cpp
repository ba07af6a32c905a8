// The emulator's own behaviour that the client tests do not reach: the
// OAuth grants, PKCE and redirect checks, and the fault script.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <set>

#include "support/drive_emulator/drive_emulator.hpp"

namespace velmora::testing {
namespace {

using nlohmann::json;

// Returns the decoded value of one query parameter, or an empty string if the key is absent. For
// "/?state=abc&code=X" and the key "code" it passes over "state=abc" and returns "X".
std::string location_param(const std::string& location, const std::string& key) {
    auto q = location.find('?');
    std::string query = location.substr(q + 1);
    // The last pair has no '&' after it, so amp becomes the query's length and s ends one past it,
    // which is what stops the loop.
    for (std::size_t s = 0; s <= query.size();) {
        auto amp = query.find('&', s);
        if (amp == std::string::npos) amp = query.size();
        auto pair = query.substr(s, amp - s);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == key) return httplib::detail::decode_url(pair.substr(eq + 1), true);
        s = amp + 1;
    }
    return "";
}

// The code is kept with the redirect it was issued for, because the exchange has to repeat that
// same redirect.
struct Grant {
    std::string code, redirect;
};

// Walks through the consent step as a browser would and takes the code from the redirect. httplib
// does not follow redirects unless told to, so the 302 itself is seen and nothing has to listen on
// port 5555. Only the challenge derived from the verifier is sent here; the verifier follows in
// the exchange.
Grant authorize(DriveEmulator& emu, httplib::Client& http, const std::string& verifier) {
    std::string redirect = "http://127.0.0.1:5555";
    httplib::Params p{{"client_id", emu.oauth().client_id}, {"redirect_uri", redirect}, {"response_type", "code"},
                      {"scope", "https://www.googleapis.com/auth/drive.file"},
                      {"code_challenge", pkce_challenge(verifier)}, {"code_challenge_method", "S256"},
                      {"state", "abc"}};
    auto res = http.Get("/o/oauth2/v2/auth", p, httplib::Headers{});
    EXPECT_EQ(res->status, 302);
    std::string loc = res->get_header_value("Location");
    EXPECT_EQ(loc.rfind(redirect + "/?state=abc&code=", 0), 0u) << loc;
    return {location_param(loc, "code"), redirect};
}

TEST(DriveEmulator, CodeExchangeChecksVerifierRedirectAndSingleUse) {
    DriveEmulator emu;
    httplib::Client http("127.0.0.1", emu.port());
    const std::string verifier(64, 'v');
    // The form has no client_secret, and the code exchange is expected to work without one, unlike
    // the refresh grant.
    auto exchange = [&](const Grant& g, const std::string& v, const std::string& redirect) {
        httplib::Params form{{"grant_type", "authorization_code"}, {"code", g.code}, {"redirect_uri", redirect},
                             {"client_id", emu.oauth().client_id}, {"code_verifier", v}};
        return http.Post("/token", form);
    };
    // One code serves all four exchanges, so their order matters: the two failed attempts must not
    // use it up, and only the successful one does.
    Grant g = authorize(emu, http, verifier);
    auto bad = exchange(g, std::string(64, 'w'), g.redirect);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(json::parse(bad->body)["error"], "invalid_grant");
    // A single trailing slash is enough for a mismatch; the redirect is not normalised before it
    // is compared.
    auto wrong_redirect = exchange(g, verifier, g.redirect + "/");
    EXPECT_EQ(json::parse(wrong_redirect->body)["error"], "redirect_uri_mismatch");
    auto ok = exchange(g, verifier, g.redirect);
    ASSERT_EQ(ok->status, 200) << ok->body;
    json t = json::parse(ok->body);
    EXPECT_TRUE(emu.access_token_valid(t["access_token"]));
    EXPECT_TRUE(emu.refresh_token_valid(t["refresh_token"]));
    EXPECT_EQ(t["token_type"], "Bearer");
    EXPECT_EQ(exchange(g, verifier, g.redirect)->status, 400);  // codes are single-use

    // Revoking the refresh token ends its access tokens too.
    auto rv = http.Post("/revoke", httplib::Params{{"token", t["refresh_token"].get<std::string>()}});
    EXPECT_EQ(rv->status, 200);
    EXPECT_FALSE(emu.access_token_valid(t["access_token"]));
    EXPECT_EQ(http.Post("/revoke", httplib::Params{{"token", "nope"}})->status, 400);
}

TEST(DriveEmulator, DeniedConsentRedirectsWithError) {
    DriveEmulator emu;
    auto s = emu.oauth();
    s.deny = true;
    emu.set_oauth(s);
    httplib::Client http("127.0.0.1", emu.port());
    httplib::Params p{{"client_id", s.client_id}, {"redirect_uri", "http://127.0.0.1:9"}, {"response_type", "code"},
                      {"scope", "x"}, {"code_challenge", pkce_challenge("v")}, {"code_challenge_method", "S256"},
                      {"state", "st"}};
    auto res = http.Get("/o/oauth2/v2/auth", p, httplib::Headers{});
    EXPECT_EQ(res->get_header_value("Location"), "http://127.0.0.1:9/?error=access_denied&state=st");
    // Params is a multimap, so emplace alone would add a second redirect_uri beside the first.
    p.erase("redirect_uri");
    p.emplace("redirect_uri", "https://evil.example/");
    // Denial is still switched on, yet the answer is a plain 400: the redirect target is checked
    // before anything is sent to it.
    EXPECT_EQ(http.Get("/o/oauth2/v2/auth", p, httplib::Headers{})->status, 400);
}

TEST(DriveEmulator, DriveNeedsValidBearerAndFaultsApplyInOrder) {
    DriveEmulator emu;
    httplib::Client http("127.0.0.1", emu.port());
    EXPECT_EQ(http.Get("/drive/v3/changes/startPageToken")->status, 401);
    httplib::Headers auth{{"Authorization", "Bearer " + emu.issue_access_token()}};
    // Both faults match the next request, since the path is matched as a prefix and an empty
    // method fits GET. Each is used once, in the order pushed: the first request gets the 503, the
    // second the doubled key, and the third is normal.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes").status_code(503).retry_after_value("7"));
    emu.push_fault(Fault::on("", "/drive/v3/changes").json_fault(Fault::Json::DuplicateKey));
    auto first = http.Get("/drive/v3/changes/startPageToken", auth);
    EXPECT_EQ(first->status, 503);
    EXPECT_EQ(first->get_header_value("Retry-After"), "7");
    auto second = http.Get("/drive/v3/changes/startPageToken", auth);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body.rfind("{\"kind\":\"drive#startPageToken\",\"kind\"", 0), 0u) << second->body;
    EXPECT_EQ(http.Get("/drive/v3/changes/startPageToken", auth)->status, 200);
    // Without arguments the fault matches whatever comes next, and a dropped connection shows up
    // as an empty Result, not as a status.
    emu.push_fault(Fault::on().dropped());
    EXPECT_FALSE(http.Get("/drive/v3/about?fields=user", auth));
    // The four are the 401 without a token, the 503, the doubled key and the normal answer, so
    // refused and faulted requests are logged too.
    EXPECT_EQ(emu.count("GET", "/drive/v3/changes/startPageToken"), 4u);
    emu.expire_access_tokens();
    EXPECT_EQ(http.Get("/drive/v3/about?fields=user", auth)->status, 401);
}

// The storm's faults follow its seed: two emulators with the same seed
// fail the same requests the same ways; OAuth requests are never hit.
TEST(DriveEmulator, FaultStormFailsASeededShareOfDriveRequests) {
    // Sends its requests one after another, so that the position of a request alone decides what
    // the seed gives it. The second value returned is the emulator's own count of faults.
    auto run = [](std::uint64_t seed) {
        DriveEmulator emu;
        emu.set_fault_storm(FaultStorm{seed, 0.2});
        httplib::Client http("127.0.0.1", emu.port());
        httplib::Headers auth{{"Authorization", "Bearer " + emu.issue_access_token()}};
        std::vector<int> statuses;
        for (int i = 0; i < 200; ++i) {
            auto res = http.Get("/drive/v3/changes/startPageToken", auth);
            // 0 marks a request that got no answer at all.
            statuses.push_back(res ? res->status : 0);
        }
        // 400 is the ordinary answer to an unknown token, so the storm has left this request
        // alone.
        EXPECT_EQ(http.Post("/revoke", httplib::Params{{"token", "nope"}})->status, 400);
        return std::make_pair(statuses, emu.storm_faults());
    };
    auto [first, hits] = run(7);
    EXPECT_EQ(run(7).first, first);
    EXPECT_NE(run(8).first, first);
    // A share of 0.2 over 200 requests gives about 40 faults, and the bounds leave 20 on either
    // side. With a fixed seed the count is the same on each run.
    EXPECT_GT(hits, 20u);
    EXPECT_LT(hits, 60u);
    std::set<int> kinds(first.begin(), first.end());
    // Each kind of failure has to turn up at least once; 0 is the dropped connection.
    EXPECT_EQ(kinds, (std::set<int>{0, 200, 429, 500, 503}));
}

// A content_altered fault stores other bytes than the upload carried, and
// answers with the MD5 of what was stored.
TEST(DriveEmulator, AlteredUploadKeepsOtherBytes) {
    DriveEmulator emu;
    emu.set_require_auth(false);
    std::string id = emu.add_file("a.txt", emu.root_id(), "old");
    // The path ends in a slash and serves as a prefix, so it fits an upload to any existing file.
    emu.push_fault(Fault::on("PATCH", "/upload/drive/v3/files/").content_altered());
    httplib::Client http("127.0.0.1", emu.port());
    auto res = http.Patch("/upload/drive/v3/files/" + id + "?uploadType=media&fields=md5Checksum", "new",
                          "text/plain");
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_NE(emu.file(id)->content, "new");
    // The answer is consistent with what is stored, so a client can notice the change only by
    // comparing the checksum with that of the bytes it sent.
    EXPECT_EQ(json::parse(res->body)["md5Checksum"], emu.file(id)->md5());
}

}  // namespace
}  // namespace velmora::testing
