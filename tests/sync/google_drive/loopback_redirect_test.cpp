#include "sync/google_drive/loopback_redirect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::sync::google_drive::auth {
namespace {

using namespace std::chrono_literals;

const std::string kState = "0123456789abcdef4123456789abcdef";

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes (or 20 s pass).
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Sends one request and returns the whole answer.
std::string ask(std::uint16_t port, const std::string& request) {
    const int fd = connect_to(port);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer = read_all(fd);
    ::close(fd);
    return answer;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

std::string page_answer(int status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

struct Waiting {
    std::unique_ptr<LoopbackListener> listener;
    std::future<SignInResult<std::string>> result;
    std::uint16_t port() const { return listener->port(); }
};

Waiting start_wait(RedirectLimits limits = {}) {
    auto opened = LoopbackListener::open();
    EXPECT_TRUE(opened);
    Waiting w{std::make_unique<LoopbackListener>(std::move(opened).value()), {}};
    w.result = std::async(std::launch::async, [listener = w.listener.get(), limits] {
        return wait_for_redirect(*listener, kState, limits);
    });
    return w;
}

TEST(LoopbackListener, ListensOnIpv4LoopbackOnlyAtAFreePort) {
    auto a = LoopbackListener::open();
    auto b = LoopbackListener::open();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->port(), 0);
    EXPECT_NE(a->port(), b->port());
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ASSERT_EQ(::getsockname(a->fd(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
    EXPECT_EQ(bound.sin_family, AF_INET);
    EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(a->redirect_uri(), "http://127.0.0.1:" + std::to_string(a->port()));
}

TEST(LoopbackRedirect, CodeWithMatchingStateGetsTheSuccessPage) {
    auto w = start_wait();
    const std::string answer = ask(w.port(), get("/?state=" + kState + "&code=4%2F0Ab-c+d&scope=x"));
    EXPECT_EQ(answer, page_answer(200, kSuccessPage));
    auto r = w.result.get();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r.value(), "4/0Ab-c d");
}

// Redirects that end the wait with an error, and the page each one gets.
TEST(LoopbackRedirect, DeniedRedirectsEndTheWaitWithTheirError) {
    struct Case {
        std::string target;
        SignInError error;
    } cases[] = {
        {"/?error=access_denied&state=" + kState, SignInError::denied("access_denied")},
        {"/?code=abc&error=server_error&state=" + kState, SignInError::denied("server_error")},
    };
    for (const auto& c : cases) {
        auto w = start_wait();
        EXPECT_EQ(ask(w.port(), get(c.target)), page_answer(200, kFailurePage)) << c.target;
        auto r = w.result.get();
        ASSERT_FALSE(r) << c.target;
        EXPECT_EQ(r.error(), c.error) << c.target;
    }
    EXPECT_EQ(SignInError::denied("access_denied").to_string(), "Google returned an error: access_denied");
}

// Any local program, or a web page that guesses the port, can send a
// redirect; one without this sign-in's state gets the failure page and
// must not end the user's sign-in.
TEST(LoopbackRedirect, ForgedStateGetsTheFailurePageAndTheWaitGoesOn) {
    const std::string forged[] = {
        "/?code=abc",
        "/?code=abc&state=" + kState.substr(1),
        "/?code=abc&state=ffffffffffffffff4fffffffffffffff",
        "/?error=access_denied&state=wrong",
        "/?error=access_denied",
    };
    auto w = start_wait();
    for (const auto& target : forged) {
        EXPECT_EQ(ask(w.port(), get(target)), page_answer(400, kFailurePage)) << target;
        ASSERT_EQ(w.result.wait_for(0s), std::future_status::timeout) << "ended by " << target;
    }
    EXPECT_EQ(ask(w.port(), get("/?code=real&state=" + kState)), page_answer(200, kSuccessPage));
    auto r = w.result.get();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r.value(), "real");
}

TEST(LoopbackRedirect, LastStateCountsWhenGivenTwice) {
    auto w = start_wait();
    ask(w.port(), get("/?state=wrong&code=c1&state=" + kState));
    auto r = w.result.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), "c1");
}

TEST(LoopbackRedirect, OtherRequestsGet404AndTheWaitGoesOn) {
    auto w = start_wait({.read_limit = 300ms});
    const std::uint16_t port = w.port();
    EXPECT_EQ(ask(port, get("/favicon.ico")), page_answer(404, "Not found"));
    EXPECT_EQ(ask(port, get("/?foo=bar")).substr(0, 22), "HTTP/1.1 404 Error\r\nCo");
    EXPECT_EQ(ask(port, "garbage"), page_answer(404, "Not found"));
    // A client that closes before sending anything reads as no query.
    const int closed = connect_to(port);
    ::shutdown(closed, SHUT_WR);
    EXPECT_EQ(read_all(closed).substr(0, 18), "HTTP/1.1 404 Error");
    ::close(closed);
    // A silent connection is closed unanswered after the read limit.
    const int silent = connect_to(port);
    EXPECT_EQ(read_all(silent), "");
    ::close(silent);
    // A request line cut in the middle: only what came is parsed.
    EXPECT_EQ(ask(port, "GET /?state=" + kState + "&co").substr(0, 18), "HTTP/1.1 404 Error");
    ASSERT_EQ(w.result.wait_for(0s), std::future_status::timeout) << "the wait must still go on";

    ask(port, get("/?code=late&state=" + kState));
    auto r = w.result.get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), "late");
    // Only one redirect is answered: the listener is no longer served.
    const int after = connect_to(port);
    if (after >= 0) {
        pollfd p{after, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 300), 0) << "nobody answers after the redirect";
        ::close(after);
    }
}

TEST(LoopbackRedirect, CancelAndTimeLimitEndTheWait) {
    {
        auto channel = make_cancel_channel();
        auto w = start_wait({.cancel = &channel.receiver});
        channel.sender.send();
        auto r = w.result.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), SignInError::cancelled());
    }
    {
        // Dropping the sending end fires the signal too, also while a
        // silent connection is being served (it is closed unanswered).
        auto channel = make_cancel_channel();
        auto w = start_wait({.cancel = &channel.receiver});
        const int silent = connect_to(w.port());
        std::this_thread::sleep_for(50ms);
        { CancelSender dropped = std::move(channel.sender); }
        auto r = w.result.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), SignInError::cancelled());
        EXPECT_EQ(read_all(silent), "");
        ::close(silent);
    }
    {
        auto w = start_wait({.deadline = std::chrono::steady_clock::now() + 200ms});
        auto r = w.result.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), SignInError::timed_out());
    }
}

// Sends the pieces one after the other, each a moment after the last, so
// that the listener meets them as separate reads.
void send_in_pieces(int fd, const std::vector<std::string>& pieces) {
    for (const auto& piece : pieces) {
        EXPECT_EQ(::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(150ms);
    }
}

TEST(LoopbackRedirect, RequestInPiecesIsReadToTheEndOfItsHeader) {
    auto w = start_wait();
    const int fd = connect_to(w.port());
    ASSERT_GE(fd, 0);
    send_in_pieces(fd, {"GET /?code=split", "&sta", "te=" + kState + " HTTP/1.1\r\n", "Host: 127.0.0.1\r\n", "\r\n"});
    EXPECT_EQ(read_all(fd), page_answer(200, kSuccessPage));
    ::close(fd);
    auto r = w.result.get();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r.value(), "split");
}

// Idle or slow connections opened ahead of the browser's must not delay
// it: the browser's redirect is answered long before their own limit.
TEST(LoopbackRedirect, IdleConnectionsAheadDoNotHoldUpTheBrowser) {
    auto w = start_wait({.read_limit = 40s});
    const int idle = connect_to(w.port());
    const int slow = connect_to(w.port());
    ASSERT_GE(idle, 0);
    ASSERT_GE(slow, 0);
    const std::string started = "GET /?code=slow";
    ASSERT_EQ(::send(slow, started.data(), started.size(), MSG_NOSIGNAL), static_cast<ssize_t>(started.size()));

    // More silent ones than are served at once: the newest push out the
    // oldest, never the browser.
    std::vector<int> crowd;
    for (int i = 0; i < 40; ++i) crowd.push_back(connect_to(w.port()));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(ask(w.port(), get("/favicon.ico")), page_answer(404, "Not found"));
    EXPECT_EQ(ask(w.port(), get("/?code=browser&state=" + kState)), page_answer(200, kSuccessPage));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
    auto r = w.result.get();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r.value(), "browser");
    // The waiting ones are closed unanswered when the wait ends.
    EXPECT_EQ(read_all(idle), "");
    EXPECT_EQ(read_all(slow), "");
    ::close(idle);
    ::close(slow);
    for (int fd : crowd) {
        if (fd >= 0) ::close(fd);
    }
}

// A header that never ends is cut off at the size cap: answered with an
// error, and the wait goes on for the real redirect.
TEST(LoopbackRedirect, OversizeHeaderIsRefusedAndTheWaitGoesOn) {
    auto w = start_wait({.read_limit = 40s});
    const int fd = connect_to(w.port());
    ASSERT_GE(fd, 0);
    std::string request = "GET /?code=big&state=" + kState + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    while (request.size() < (256u << 10)) request += "X-Filler: " + std::string(100, 'x') + "\r\n";
    const auto before = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the listener may stop reading once it has answered
        sent += static_cast<std::size_t>(n);
    }
    const std::string answer = read_all(fd);
    ::close(fd);
    EXPECT_EQ(answer.substr(0, 19), "HTTP/1.1 431 Error\r");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "refused at the cap, not at the time limit";
    ASSERT_EQ(w.result.wait_for(0s), std::future_status::timeout) << "the wait must still go on";

    EXPECT_EQ(ask(w.port(), get("/?code=real&state=" + kState)), page_answer(200, kSuccessPage));
    auto r = w.result.get();
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r.value(), "real");
}

TEST(LoopbackRedirect, RespondWritesTheWholeAnswer) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_TRUE(respond(fds[0], 400, "<p>x</p>"));
    EXPECT_EQ(read_all(fds[1]), page_answer(400, "<p>x</p>"));
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace velmora::sync::google_drive::auth
