// The Google Drive REST client (API version 3): one request-and-retry loop
// that every Drive operation goes through.
//
// `DriveClient::send` fetches a bearer token from its AccessTokenSource,
// sends one request with the policy's time limit, maps every failure to a
// DriveError, retries network failures, rate limiting and server errors
// with exponential back-off and jitter (or the server's Retry-After), and
// forces one token refresh after a 401 without counting it as an attempt.
//
// Calls block the calling thread (the sync worker's); the back-off waits go
// through the client's sleeper, which tests replace.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/google_drive/drive_error.hpp"
#include "sync/google_drive/http_client.hpp"

namespace velmora::sync::google_drive::client {

// The Drive API's scheme and host, the base URL the program hands the client.
inline constexpr std::string_view DRIVE_API_BASE = "https://www.googleapis.com";

// Where the client gets its bearer token; GoogleAuth implements it.
class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // A usable access token; with `force`, a freshly refreshed one. A failure
    // is returned unchanged by the client and never retried there.
    virtual DriveResult<std::string> access_token(bool force) = 0;
};

struct RetryPolicy {
    std::chrono::nanoseconds base_delay = std::chrono::seconds(1);  // back-off unit
    std::chrono::nanoseconds max_delay = std::chrono::seconds(32);  // cap of every wait
    std::chrono::nanoseconds timeout = std::chrono::seconds(60);    // each single request
    std::uint32_t max_attempts = 5;  // requests per call; the forced refresh after a 401 is not counted

    // The wait before the retry that follows the (n+1)-th failed attempt:
    // min(base × 2^min(n,16), max) lengthened by 0 to 24.975 % of jitter
    // drawn from a fresh random version-4 UUID.
    std::chrono::nanoseconds delay(std::uint32_t n) const;
    // The same with the UUID's 16 bytes given (first byte most significant).
    std::chrono::nanoseconds delay_with(std::uint32_t n, const std::array<std::uint8_t, 16>& uuid) const;
};

// One query: (key, value) pairs in order, form-encoded when sent.
using Query = std::vector<std::pair<std::string, std::string>>;

struct RawBody {
    std::string bytes;
    std::string content_type;
};
// No body, a JSON value (written compactly, keys in byte order, with
// Content-Type "application/json"), or raw bytes with their content type.
using Body = std::variant<std::monostate, nlohmann::json, RawBody>;

// Google's "308 Resume Incomplete": an upload session holds only part of
// the content.
inline constexpr int kResumeIncomplete = 308;

// A request to an upload session's own address (Drive hands it out in the
// Location header when a resumable upload starts).
struct SessionRequest {
    std::string method = "PUT";
    std::string url;  // must lie on the client's own origin
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    // A content transfer: never re-sent whole by the loop; the caller asks
    // the session what arrived and sends the rest.
    bool single_attempt = false;
};

// What `send` may read of a successful answer.
struct ReadLimit {
    std::uint64_t max_body = std::uint64_t{256} << 20;
};

class DriveClient {
public:
    using Sleeper = std::function<void(std::chrono::nanoseconds)>;

    // Every trailing "/" of `base_url` is removed. Never fails.
    DriveClient(HttpClientHandle http, std::string base_url, std::shared_ptr<AccessTokenSource> auth,
                RetryPolicy retry);

    const std::string& base_url() const { return base_url_; }
    const RetryPolicy& retry() const { return retry_; }
    const std::shared_ptr<AccessTokenSource>& auth() const { return auth_; }

    // Replaces the back-off sleep (tests record the waits instead).
    void set_sleeper(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

    // The request-and-retry loop: method GET, POST or PATCH; `path` starts
    // with "/" and is appended to the base URL. Returns a 2xx answer (its
    // body read up to `limit.max_body`; see HttpResponse::too_large and
    // body_error) or the last DriveError.
    DriveResult<HttpResponse> send(const std::string& method, const std::string& path, const Query& query,
                                   const Body& body, ReadLimit limit = {}) const;
    // The same with further headers sent with every attempt.
    DriveResult<HttpResponse> send(const std::string& method, const std::string& path, const Query& query,
                                   const Body& body, const std::vector<HttpHeader>& headers,
                                   ReadLimit limit = {}) const;

    // The loop for an upload session's address, with its token, mapping and
    // retries; 308 Resume Incomplete is an answer here, not an error. An
    // address off the client's own origin is refused before anything is
    // sent (DriveError::Other), so the bearer token never leaves it.
    DriveResult<HttpResponse> send_session(const SessionRequest& session) const;
    // Whether `url` lies below the base URL (same scheme, host and port).
    bool on_own_origin(const std::string& url) const;
    // Sleeps the policy's back-off after `failures` + 1 failed transfers.
    void back_off(std::uint32_t failures) const;

    // `send`, then the body read as the record T through `read(body)`, which
    // returns the record or the JSON reader's message. A body that could not
    // be read is DriveError::Network; one that does not fit is
    // DriveError::Other "bad JSON from Drive: {}". Neither is retried.
    template <class T, class Reader>
    DriveResult<T> send_json(const std::string& method, const std::string& path, const Query& query,
                             const Body& body, Reader read) const {
        auto answer = send(method, path, query, body);
        if (!answer) return std::move(answer).error();
        if (auto bad = body_failure(*answer)) return *bad;
        auto record = read(answer->body);
        if (!record) return DriveError::other("bad JSON from Drive: " + std::move(record).error().message());
        return std::move(*record);
    }

    static std::optional<DriveError> body_failure(const HttpResponse& answer);

private:
    enum class Attempts { Policy, One };
    DriveResult<HttpResponse> run(HttpRequest request, const std::vector<HttpHeader>& fixed_headers, Attempts mode,
                                  bool resume_incomplete_is_answer) const;

    HttpClientHandle http_;
    std::string base_url_;
    std::shared_ptr<AccessTokenSource> auth_;
    RetryPolicy retry_;
    Sleeper sleeper_;
};

// ---- pieces of the loop, exposed for tests

// Retry-After as whole seconds: visible ASCII or tabs, an unsigned 64-bit
// decimal with at most one leading "+"; anything else (dates, spaces) is none.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value);

// The status of a non-2xx answer and its body mapped to the error kind.
// `body` is the answer's text; a Google error body gives the message and
// reasons, any other text its first 300 characters. A 400 that names the
// change token (its message says "page token", or an error item refuses
// the parameter "pageToken") is DriveError::PageTokenExpired.
DriveError error_for_status(int status, std::string_view body);

// The JSON value written compactly with its keys in byte order.
std::string compact_json(const nlohmann::json& value);

}  // namespace velmora::sync::google_drive::client
