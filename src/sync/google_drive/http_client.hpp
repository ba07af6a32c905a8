// The sync worker's one HTTP client (libcurl with OpenSSL), shared by the
// Drive client, the token refresh and the sign-in.
//
// - Certificates and host names are always checked; redirections are
//   never followed.
// - Plain http is accepted only for a loopback address (127.0.0.0/8 or
//   [::1]), which is how tests reach their local stand-ins.
// - Each request sets its own total time limit; the client adds its
//   connection time-out and its user agent.
// - Bodies are read up to a cap: an error answer's body is cut silently at
//   `max_error_body`; a 2xx body (announced or received) larger than
//   `max_body` stops the transfer and sets `too_large`.
// - Connections stay open between requests and are used again, unless a
//   request asks for one of its own.
// - `send` may be called from several threads at once; each request in
//   flight has its own libcurl handle, and connections are never shared
//   between two requests in flight.
// - Header values marked sensitive (the Authorization header) never reach
//   a log or an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/curl_easy.hpp"
#include "utils/result.hpp"

namespace velmora::sync::google_drive {

struct HttpHeader {
    std::string name;
    std::string value;
    bool sensitive = false;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PATCH, PUT or DELETE
    std::string url;             // full address with its query
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;  // sent byte for byte
    std::chrono::milliseconds timeout{std::chrono::seconds(60)};  // whole request
    std::uint64_t max_body = std::uint64_t{64} << 20;
    std::uint64_t max_error_body = std::uint64_t{64} << 10;
    // On a connection of its own, closed afterwards: the transport then
    // never sends the body a second time by itself (it does so when a
    // reused connection turns out dead).
    bool own_connection = false;
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-case, values trimmed
    std::string body;
    std::optional<std::uint64_t> content_length;  // the announced length, when there was one
    bool too_large = false;                  // a 2xx body went past max_body; reading stopped
    std::optional<std::string> body_error;   // the transfer failed after the status arrived

    bool success() const { return status >= 200 && status <= 299; }
    // The first header of that name (any letter case), none when absent.
    std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
public:
    struct Options {
        std::string user_agent = utils::curl::program_user_agent();
        std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
        std::string ca_file;  // extra trusted certificates (PEM); empty: the system store
    };

    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request and waits for the answer. The error (its text is the
    // transport's description) means that no status arrived: refused
    // address, name resolution, connection, TLS, time-out. Once a status has
    // arrived the answer is returned, with `body_error` set when the body
    // could not be read whole.
    Result<HttpResponse> send(const HttpRequest& request) const;

    const Options& options() const { return options_; }

private:
    struct Shared;
    // An idle handle, or a new one with the lasting options set; null
    // when libcurl is out of memory.
    utils::curl::EasyHandle take_handle() const;
    // Sets the options shared by every request on a new easy handle (a CURL*).
    void configure_lasting(void* handle) const;
    // Sets every option that differs between requests.
    void configure(void* handle, const HttpRequest& request, char* errbuf) const;
    Options options_;
    std::unique_ptr<Shared> shared_;
};

using HttpClientHandle = std::shared_ptr<const HttpClient>;

// Whether the address may be used: https, or http to a loopback address.
bool url_allowed(std::string_view url);

}  // namespace velmora::sync::google_drive
