/*
 * Runs fetch_latest against a small HTTP service on this machine and checks both ends: the result
 * or error text the caller gets, and the requests the service saw. A test sets the service's reply
 * first, then fetches through an Endpoint that holds the address, a timeout and the certificate
 * file to trust. Two tests also require an empty request list, since an error alone would not show
 * that nothing was sent.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

#include "support/update_service.hpp"

namespace velmora::update {
namespace {

using test::UpdateServiceStandIn;
using Reply = UpdateServiceStandIn::Reply;
using namespace std::chrono_literals;

// The service's own certificate file is passed along, so the same helper serves plain and TLS
// services. The timeout is long by default and shortened only where running out of time is the
// point.
Endpoint loopback(const UpdateServiceStandIn& service, std::chrono::milliseconds timeout = 10s) {
    return Endpoint{service.base_url(), timeout, service.ca_file()};
}

TEST(UpdateCheck, SendsTheQueryAndReadsTheLatestVersion) {
    UpdateServiceStandIn service;
    service.set_reply(Reply::json(R"({"ok":true,"latest_version":"2.0.10","page_url":"https://x.test/get",)"
                                 R"("release_notes":"Notes"})"));
    auto info = fetch_latest(loopback(service));
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(info->latest_version, "2.0.10");
    // 2.0.10 is newer than 2.0.6 only when the parts are compared as numbers; as text, "2.0.10"
    // would sort first.
    EXPECT_TRUE(info->newer);
    EXPECT_EQ(info->page_url, "https://x.test/get");
    EXPECT_EQ(info->release_notes, "Notes");

    // The count is checked before seen[0] is read, and it also shows that one check makes one
    // request.
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/software/api.php?action=check_update&app=velmora&platform=linux&version=2.0.6");
    EXPECT_EQ(seen[0].user_agent, "Velmora/2.0.6");
}

TEST(UpdateCheck, ReplyShapesFromTheService) {
    struct Case {
        std::string body;
        bool ok;
        std::string expect;  // latest version, or the error text
    };
    // The reason for a refusal may come under "message" or "error", with a fixed text when neither
    // is there. A version given as a number is not converted: 2 counts as missing.
    const Case cases[] = {
        {R"({"ok":true,"latest_version":"2.0.6"})", true, "2.0.6"},
        {R"({"ok":false,"message":"service closed"})", false, "service closed"},
        {R"({"ok":false,"error":"unknown app"})", false, "unknown app"},
        {R"({"ok":false})", false, "unknown error"},
        {R"({"ok":true,"latest_version":2})", false, "missing latest_version"},
    };
    UpdateServiceStandIn service;
    for (const auto& c : cases) {
        service.set_reply(Reply::json(c.body));
        auto info = fetch_latest(loopback(service));
        // This has to stop the test on a mismatch, because the next line reads the version or the
        // error depending on c.ok, and only one of them exists.
        ASSERT_EQ(info.ok(), c.ok) << c.body;
        EXPECT_EQ(c.ok ? info->latest_version : info.error().full(), c.expect) << c.body;
    }
    // A body that is not JSON, such as a maintenance page sent with a success status, must end as
    // an error about parsing and not as an empty result.
    service.set_reply(Reply::json("<html>maintenance</html>"));
    auto info = fetch_latest(loopback(service));
    ASSERT_FALSE(info.ok());
    EXPECT_NE(info.error().full().find("parse"), std::string::npos) << info.error().full();
}

TEST(UpdateCheck, HttpErrorStatusesFail) {
    UpdateServiceStandIn service;
    for (int status : {404, 500, 503}) {
        // A JSON success body must not hide the status.
        service.set_reply(Reply::json(R"({"ok":true,"latest_version":"9.9"})", status));
        auto info = fetch_latest(loopback(service));
        ASSERT_FALSE(info.ok()) << status;
        // The status belongs in the text, as it is what tells one failed answer from another.
        EXPECT_NE(info.error().full().find(std::to_string(status)), std::string::npos) << info.error().full();
    }
}

TEST(UpdateCheck, SlowAnswerTimesOut) {
    UpdateServiceStandIn service;
    // The answer would come after 20 s, far beyond the 300 ms allowed, so a slow test machine
    // cannot make this fetch succeed.
    service.set_reply(Reply::slow(R"({"ok":true,"latest_version":"9.9"})", 20s));
    auto info = fetch_latest(loopback(service, 300ms));
    ASSERT_FALSE(info.ok());
    // Leaving out the first letter accepts both "Timed out" and "timed out".
    EXPECT_NE(info.error().full().find("imed out"), std::string::npos) << info.error().full();
}

TEST(UpdateCheck, RefusedConnectionFails) {
    // The port is taken from a service that is gone by the end of the inner block, so the fetch
    // meets a port where nothing listens any more.
    int closed_port = 0;
    {
        UpdateServiceStandIn service;
        closed_port = service.port();
    }
    auto info = fetch_latest(Endpoint{"http://127.0.0.1:" + std::to_string(closed_port), 5s, {}});
    ASSERT_FALSE(info.ok());
    EXPECT_FALSE(info.error().full().empty());
}

TEST(UpdateCheck, PlainHttpOnlyForLoopback) {
    for (const char* base : {"http://www.velmora.app", "http://10.0.0.1:8080", "ftp://127.0.0.1"}) {
        auto info = fetch_latest(Endpoint{base, 1s, {}});
        ASSERT_FALSE(info.ok()) << base;
        EXPECT_NE(info.error().full().find("must be reached over https"), std::string::npos)
            << info.error().full();
    }
    EXPECT_EQ(maker_endpoint().base_url, "https://www.velmora.app");
    EXPECT_EQ(maker_endpoint().timeout, 15s);
}

TEST(UpdateCheck, HttpsWithTrustedCertificate) {
    UpdateServiceStandIn service(/*tls=*/true);
    service.set_reply(Reply::json(R"({"ok":true,"latest_version":"2.0.5"})"));
    auto info = fetch_latest(loopback(service));
    ASSERT_TRUE(info.ok()) << info.error().full();
    // The service may offer less than what is running: 2.0.5 against 2.0.6 is a good answer, just
    // not a newer version.
    EXPECT_FALSE(info->newer);
}

TEST(UpdateCheck, UntrustedCertificateIsRefused) {
    UpdateServiceStandIn service(/*tls=*/true);
    service.set_reply(Reply::json(R"({"ok":true,"latest_version":"9.9"})"));
    // The same kind of service as in the test before, but without its certificate file. The TLS
    // handshake fails before any request is sent, so the service has none to show.
    auto info = fetch_latest(Endpoint{service.base_url(), 10s, {}});
    ASSERT_FALSE(info.ok());
    EXPECT_TRUE(service.requests().empty());
}

TEST(UpdateCheck, RedirectsFollowOnlyHttps) {
    UpdateServiceStandIn secure(/*tls=*/true);
    secure.set_reply(Reply::json(R"({"ok":true,"latest_version":"2.2"})"));
    UpdateServiceStandIn plain_target;
    plain_target.set_reply(Reply::json(R"({"ok":true,"latest_version":"6.6"})"));
    UpdateServiceStandIn front;
    // The first hop is plain http on loopback; the certificate file is that of the service behind
    // the redirect, without which the https hop would fail as well.
    const Endpoint via_front{front.base_url(), 10s, secure.ca_file()};

    front.set_reply(Reply::redirect(secure.base_url() + "/software/api.php?action=check_update"));
    auto info = fetch_latest(via_front);
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(info->latest_version, "2.2");
    EXPECT_EQ(secure.requests().size(), 1u);

    // This target is on loopback and could be fetched directly, but that exception does not extend
    // to redirects. Its empty request list shows that the redirect was refused before the target
    // was contacted.
    front.set_reply(Reply::redirect(plain_target.base_url() + "/software/api.php"));
    info = fetch_latest(via_front);
    ASSERT_FALSE(info.ok());
    EXPECT_TRUE(plain_target.requests().empty());
}

}  // namespace
}  // namespace velmora::update
