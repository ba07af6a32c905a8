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
#include <map>
#include <random>
#include <vector>

#include <glib.h>

#include "sync/google_drive/pkce.hpp"
#include "utils/form_urlencoded.hpp"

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

std::string system_text(int err) { return std::strerror(err); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// What ended one wait: the watched descriptor, the cancel signal or the
// deadline. When several are ready together none of them has priority.
enum class Event { Ready, Cancelled, TimedOut, LocalLimit };

Event wait_for(int fd, const RedirectLimits& limits, std::optional<Clock::time_point> local_limit) {
    std::mt19937 pick{std::random_device{}()};
    for (;;) {
        std::optional<Clock::time_point> until = limits.deadline;
        if (local_limit && (!until || *local_limit < *until)) until = local_limit;
        int timeout_ms = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {limits.cancel ? limits.cancel->fd() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, timeout_ms);
        if (n < 0 && errno != EINTR) return Event::Ready;  // let the caller's own call report it
        const auto now = Clock::now();
        std::vector<Event> ready;
        if (n > 0 && fds[0].revents) ready.push_back(Event::Ready);
        if (n > 0 && fds[1].revents) ready.push_back(Event::Cancelled);
        if (limits.deadline && now >= *limits.deadline) ready.push_back(Event::TimedOut);
        if (ready.empty() && local_limit && now >= *local_limit) return Event::LocalLimit;
        if (ready.empty()) continue;
        return ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(pick)];
    }
}

// The query of the request target: after the first "?", before any "#".
std::map<std::string, std::string> query_of(std::string_view request) {
    std::string_view line = request.substr(0, request.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The second white-space-separated word.
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    while (i < line.size() && !is_space(line[i])) ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t end = i;
    while (end < line.size() && !is_space(line[end])) ++end;
    std::string_view target = line.substr(i, end - i);

    std::map<std::string, std::string> query;
    const std::size_t q = target.find('?');
    if (q == std::string_view::npos) return query;
    std::string_view text = target.substr(q + 1);
    text = text.substr(0, text.find('#'));
    for (auto& [name, value] : utils::form_parse(text)) {
        // Later pairs replace earlier ones; values are made valid UTF-8.
        gchar* valid = g_utf8_make_valid(value.data(), static_cast<gssize>(value.size()));
        gchar* valid_name = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
        query[valid_name] = valid;
        g_free(valid);
        g_free(valid_name);
    }
    return query;
}

// Reads what the peer still sends after our answer (up to its end or a
// short while), so that closing never resets a connection whose answer
// the browser has not read yet.
void drain_and_close(Fd& conn) {
    char buf[4096];
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    std::size_t total = 0;
    while (total < (1u << 20)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{conn.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        port_ = o.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::string LoopbackListener::redirect_uri() const { return "http://127.0.0.1:" + std::to_string(port_); }

SignInResult<LoopbackListener> LoopbackListener::open() {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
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
    return LoopbackListener(fd.release(), ntohs(bound.sin_port));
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
    for (;;) {
        switch (wait_for(listener.fd(), limits, std::nullopt)) {
            case Event::Cancelled: return SignInError::cancelled();
            case Event::TimedOut: return SignInError::timed_out();
            case Event::Ready:
            case Event::LocalLimit: break;
        }
        Fd conn(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (conn.get() < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
            return SignInError::local(system_text(err));
        }

        // One read, with a time limit of its own; a silent connection is
        // closed unanswered and the wait goes on.
        switch (wait_for(conn.get(), limits, Clock::now() + limits.read_limit)) {
            case Event::Cancelled: return SignInError::cancelled();
            case Event::TimedOut: return SignInError::timed_out();
            case Event::LocalLimit: continue;
            case Event::Ready: break;
        }
        char buf[8192];
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n < 0) continue;
        const auto query = query_of(std::string_view(buf, static_cast<std::size_t>(n)));

        const auto code = query.find("code");
        const auto error = query.find("error");
        if (code == query.end() && error == query.end()) {
            respond(conn.get(), 404, "Not found");
            drain_and_close(conn);
            continue;
        }
        const auto state = query.find("state");
        if (state == query.end() || !secrets_equal(state->second, expected_state)) {
            respond(conn.get(), 400, kFailurePage);
            drain_and_close(conn);
            return SignInError::state_mismatch();
        }
        if (error != query.end()) {
            respond(conn.get(), 200, kFailurePage);
            drain_and_close(conn);
            return SignInError::denied(error->second);
        }
        respond(conn.get(), 200, kSuccessPage);
        drain_and_close(conn);
        return code->second;
    }
}

}  // namespace velmora::sync::google_drive::auth
