#include "sync/google_drive/loopback_redirect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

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
TEST(LoopbackRedirect, FailedRedirectsEndTheWaitWithTheirError) {
    struct Case {
        std::string target;
        int status;
        SignInError error;
    } cases[] = {
        {"/?code=abc", 400, SignInError::state_mismatch()},
        {"/?code=abc&state=" + kState.substr(1), 400, SignInError::state_mismatch()},
        {"/?code=abc&state=ffffffffffffffff4fffffffffffffff", 400, SignInError::state_mismatch()},
        {"/?error=access_denied&state=wrong", 400, SignInError::state_mismatch()},
        {"/?error=access_denied&state=" + kState, 200, SignInError::denied("access_denied")},
        {"/?code=abc&error=server_error&state=" + kState, 200, SignInError::denied("server_error")},
    };
    for (const auto& c : cases) {
        auto w = start_wait();
        EXPECT_EQ(ask(w.port(), get(c.target)), page_answer(c.status, kFailurePage)) << c.target;
        auto r = w.result.get();
        ASSERT_FALSE(r) << c.target;
        EXPECT_EQ(r.error(), c.error) << c.target;
    }
    EXPECT_EQ(SignInError::denied("access_denied").to_string(), "Google returned an error: access_denied");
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
