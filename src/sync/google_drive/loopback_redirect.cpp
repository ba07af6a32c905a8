#include "sync/google_drive/loopback_redirect.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/unique_fd.hpp"
#include "sync/google_drive/loopback_request.hpp"
#include "sync/google_drive/pkce.hpp"
#include "utils/log.hpp"

namespace velmora::sync::google_drive::auth {

const std::string_view kSuccessPage =
    "<!doctype html><meta charset=utf-8><title>Velmora</title>"
    "<body style=\"font-family:sans-serif;padding:3em\"><h2>Velmora</h2>"
    "<p>Signed in. You can close this tab and return to Velmora.</p>"
    "<p>登入完成，請關閉此分頁並回到 Velmora。</p></body>";

const std::string_view kFailurePage =
    "<!doctype html><meta charset=utf-8><title>Velmora</title>"
    "<body style=\"font-family:sans-serif;padding:3em\"><h2>Velmora</h2>"
    "<p>Sign-in was not completed. Return to Velmora to try again.</p>"
    "<p>登入未完成，請回到 Velmora 重試。</p></body>";

namespace {

using Clock = std::chrono::steady_clock;

// How many connections are served at the same time; a new one beyond
// that closes the oldest, so that nobody can hold the browser out.
constexpr std::size_t kMaxConnections = 32;
// After an answer, what the peer still sends is read for this long (and
// this much) before the connection is closed, so that closing never
// resets a connection whose answer the browser has not read yet.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr std::size_t kDrainBytes = 1u << 20;

std::string system_text(int err) { return std::strerror(err); }

std::shared_ptr<spdlog::logger> logger() { return log::get("velmora::sync::google_drive::auth"); }

using platform::UniqueFd;

// Reads what the peer of the final answer still sends (up to its end or a
// short while), so that closing never resets a connection whose answer
// the browser has not read yet.
void drain_and_close(UniqueFd& conn) {
    char buf[4096];
    const auto until = Clock::now() + kDrainTime;
    std::size_t total = 0;
    while (total < kDrainBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{conn.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

// One accepted connection: first reading its request, then, once
// answered, reading what the peer still sends until it is closed.
struct Connection {
    Connection(int raw, Clock::time_point limit) : fd(raw), until(limit) {}

    UniqueFd fd;
    LoopbackRequest request;
    Clock::time_point until;  // end of the request's time, then of the drain
    bool answered = false;
    std::size_t drained = 0;
};

using Connections = std::list<Connection>;

// How a served connection ended.
struct Outcome {
    enum class Kind { Open, Closed, Redirect } kind = Kind::Open;
    SignInResult<std::string> result = std::string();
};

void answer(Connection& c, std::uint16_t status, std::string_view body) {
    respond(c.fd.get(), status, body);
    c.answered = true;
    c.until = Clock::now() + kDrainTime;
}

// Reads what is there on a connection that was already answered.
bool drain(Connection& c) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        if (n <= 0) return false;
        c.drained += static_cast<std::size_t>(n);
        if (c.drained >= kDrainBytes) return false;
    }
}

// Answers a complete request. Only a redirect with this sign-in's state
// ends the wait; anything else gets its page and the wait goes on.
Outcome answer_request(Connection& c, std::string_view expected_state) {
    const auto query = c.request.query();
    const auto code = query.find("code");
    const auto error = query.find("error");
    if (code == query.end() && error == query.end()) {
        answer(c, 404, "Not found");
        return {};
    }
    const auto state = query.find("state");
    if (state == query.end() || !secrets_equal(state->second, expected_state)) {
        // Not this sign-in's redirect: a stale tab, another program, or
        // a page guessing the port. The user's own redirect may still come.
        logger()->warn("sign-in: refused a redirect without this sign-in's state");
        answer(c, 400, kFailurePage);
        return {};
    }
    if (error != query.end()) {
        answer(c, 200, kFailurePage);
        return {Outcome::Kind::Redirect, SignInError::denied(error->second)};
    }
    answer(c, 200, kSuccessPage);
    return {Outcome::Kind::Redirect, code->second};
}

// Takes in what the connection has sent and answers once its request is
// complete, too large, or out of time.
Outcome serve(Connection& c, std::string_view expected_state, Clock::time_point now) {
    if (c.answered) {
        if (!drain(c) || now >= c.until) return {Outcome::Kind::Closed};
        return {};
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {Outcome::Kind::Closed};  // a failed read closes it unanswered
        if (c.request.take(std::string_view(buf, static_cast<std::size_t>(n))) != LoopbackRequest::Progress::NeedMore)
            break;
    }
    switch (c.request.progress()) {
        case LoopbackRequest::Progress::Complete: return answer_request(c, expected_state);
        case LoopbackRequest::Progress::TooLarge: answer(c, 431, "Request header too large"); return {};
        case LoopbackRequest::Progress::NeedMore: break;
    }
    if (now < c.until) return {};
    // Out of time: a silent connection is closed unanswered; one whose
    // request line has come is answered on that; a cut request line is
    // no redirect.
    if (c.request.empty()) return {Outcome::Kind::Closed};
    if (c.request.has_request_line()) return answer_request(c, expected_state);
    answer(c, 404, "Not found");
    return {};
}

// Accepts every connection waiting on the listener; the error of a
// failed accept.
std::optional<SignInError> accept_all(const LoopbackListener& listener, Connections& connections,
                                      std::chrono::milliseconds read_limit) {
    for (;;) {
        UniqueFd fd(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.get() < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK) return std::nullopt;
            if (err == EINTR || err == ECONNABORTED) continue;
            return SignInError::local(system_text(err));
        }
        if (connections.size() >= kMaxConnections) connections.pop_front();
        connections.emplace_back(fd.release(), Clock::now() + read_limit);
    }
}

// What ended one wait: a descriptor turned ready (or a connection ran out
// of time), the cancel signal, or the deadline. When several happen
// together none of them has priority. Failed: the wait itself failed
// (errno tells why).
enum class Event { Io, Cancelled, TimedOut, Failed };

Event wait_for_event(const LoopbackListener& listener, const Connections& connections, const RedirectLimits& limits,
                     std::mt19937& pick) {
    for (;;) {
        std::optional<Clock::time_point> until = limits.deadline;
        for (const auto& c : connections) {
            if (!until || c.until < *until) until = c.until;
        }
        int timeout_ms = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        std::vector<pollfd> fds;
        fds.push_back({limits.cancel ? limits.cancel->fd() : -1, POLLIN, 0});
        fds.push_back({listener.fd(), POLLIN, 0});
        for (const auto& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
        const int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (n < 0 && errno != EINTR) return Event::Failed;
        const auto now = Clock::now();
        bool io = false;
        for (std::size_t i = 1; i < fds.size(); ++i) io = io || fds[i].revents != 0;
        for (const auto& c : connections) io = io || now >= c.until;
        std::vector<Event> ready;
        if (io) ready.push_back(Event::Io);
        if (fds[0].revents) ready.push_back(Event::Cancelled);
        if (limits.deadline && now >= *limits.deadline) ready.push_back(Event::TimedOut);
        if (ready.empty()) continue;
        return ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(pick)];
    }
}

}  // namespace

std::string LoopbackListener::redirect_uri() const { return "http://127.0.0.1:" + std::to_string(port_); }

SignInResult<LoopbackListener> LoopbackListener::open() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return SignInError::local("cannot open loopback port: " + system_text(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0) {
        return SignInError::local("cannot open loopback port: " + system_text(errno));
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        return SignInError::local(system_text(errno));
    }
    return LoopbackListener(std::move(fd), ntohs(bound.sin_port));
}

bool respond(int fd, std::uint16_t status, std::string_view body) {
    std::string answer = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
    answer += "Content-Type: text/html; charset=utf-8\r\n";
    answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    answer += "Connection: close\r\n\r\n";
    answer += body;
    std::size_t sent = 0;
    while (sent < answer.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 10'000) <= 0) return false;
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    if (::shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN) return false;
    return true;
}

SignInResult<std::string> wait_for_redirect(const LoopbackListener& listener, std::string_view expected_state,
                                            const RedirectLimits& limits) {
    std::mt19937 pick{std::random_device{}()};
    Connections connections;
    for (;;) {
        switch (wait_for_event(listener, connections, limits, pick)) {
            case Event::Cancelled: return SignInError::cancelled();
            case Event::TimedOut: return SignInError::timed_out();
            case Event::Failed: return SignInError::local(system_text(errno));
            case Event::Io: break;
        }
        if (auto failed = accept_all(listener, connections, limits.read_limit)) return *failed;
        const auto now = Clock::now();
        for (auto it = connections.begin(); it != connections.end();) {
            Outcome outcome = serve(*it, expected_state, now);
            if (outcome.kind == Outcome::Kind::Redirect) {
                drain_and_close(it->fd);
                return std::move(outcome.result);
            }
            it = outcome.kind == Outcome::Kind::Closed ? connections.erase(it) : std::next(it);
        }
    }
}

}  // namespace velmora::sync::google_drive::auth
