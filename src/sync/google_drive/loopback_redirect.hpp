// The loopback side of the browser sign-in: a listener on 127.0.0.1 (never
// any other interface) at a port the system picks, which waits for the
// browser to come back with the authorization code and answers it with a
// small bilingual page. Any local program (or a web page that guesses the
// port) can connect too, so connections are served side by side, each with
// its own time limit, and only the redirect that carries this sign-in's
// state ends the wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.hpp"
#include "sync/google_drive/sign_in_cancel.hpp"
#include "sync/google_drive/sign_in_error.hpp"

namespace velmora::sync::google_drive::auth {

// The pages the browser shows after the redirect.
extern const std::string_view kSuccessPage;
extern const std::string_view kFailurePage;

class LoopbackListener {
public:
    // Listens on 127.0.0.1 with a port chosen by the system. Fails with
    // `Local` ("cannot open loopback port: ...", or the system's text when
    // the port cannot be read).
    static SignInResult<LoopbackListener> open();

    int fd() const { return fd_.get(); }
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>", with no path and no trailing "/".
    std::string redirect_uri() const;

private:
    LoopbackListener(platform::UniqueFd fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
    platform::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

// What else ends the wait besides a redirect.
struct RedirectLimits {
    // Fires `Cancelled`; none when null.
    const CancelReceiver* cancel = nullptr;
    // Reaching it gives `TimedOut`; no limit when none.
    std::optional<std::chrono::steady_clock::time_point> deadline{};
    // How long one connection may take, from its acceptance, to send its
    // request header.
    std::chrono::milliseconds read_limit{10'000};
};

// Serves connections until one carries "code" or "error" together with
// the expected "state": answers it and returns the code, or `Denied`
// (answered 200 with the failure page) when "error" is present.
//
// Every other request is answered and the wait goes on: one without "code"
// and "error" gets 404 "Not found"; one with them but with its "state"
// missing or different gets 400 and the failure page; a header over
// kRequestHeaderCap bytes gets 431. A request is read up to the end of its
// header (or until the peer stops sending). When a connection's read
// limit passes, a silent one is closed unanswered, one whose request line
// has come is answered on that line, and one whose request line was cut
// off gets 404. Up to 32 connections are served at once; a newer one
// closes the oldest. Cancel and time-out close every open connection
// without an answer.
SignInResult<std::string> wait_for_redirect(const LoopbackListener& listener, std::string_view expected_state,
                                            const RedirectLimits& limits = {});

// Writes one HTTP/1.1 answer with an HTML body ("OK" for 200, "Error" for
// any other status), then shuts down the sending side. Returns whether the
// whole answer was written.
bool respond(int fd, std::uint16_t status, std::string_view body);

}  // namespace velmora::sync::google_drive::auth
