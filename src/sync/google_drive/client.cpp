/*
 * Sends authorised requests to Drive and turns what comes back into an answer or a DriveError.
 * Both send and send_session build an HttpRequest and pass it to run, which fetches a token for
 * each pass, sends, classifies a failure with error_for_status and either returns or waits and
 * tries again. RetryPolicy computes the waits; a usable Retry-After header takes their place. A
 * successful answer leaves run without a look at whether its body was read whole; body_failure
 * makes that check. The Authorization header is added inside run, so callers pass only the other
 * headers.
 */
#include "sync/google_drive/client.hpp"

#include <sys/random.h>

#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "sync/google_drive/json_reader.hpp"
#include "utils/form_urlencoded.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::google_drive::client {

namespace {

constexpr std::size_t kErrorTextChars = 300;

// The error body Google sends: {"error": {"message": ..., "errors": [{"reason": ...,
// "locationType": ..., "location": ...}]}}.
struct ApiError {
    std::string message;
    std::vector<std::string> reasons;
    // The request parameters that the items name as refused ("location"
    // of an item whose "locationType" is "parameter").
    std::vector<std::string> parameters;
};

std::string text_field(const json_reader::Record& rec, const char* key) {
    auto v = rec.field(key);
    return v ? v->string() : std::string();
}

Result<ApiError> read_api_error(std::string_view text) {
    return json_reader::read(text, [](json_reader::Value root) {
        ApiError out;
        auto body = root.record("struct ApiErrorBody");
        // A body without an "error" object makes the whole read fail, and error_for_status then
        // quotes the start of the raw text instead.
        auto error = body.required("error").record("struct ApiError");
        if (auto m = error.field("message")) out.message = m->string();
        if (auto list = error.field("errors")) {
            for (auto item : list->sequence()) {
                auto rec = item.record("struct ApiErrorItem");
                out.reasons.push_back(text_field(rec, "reason"));
                if (text_field(rec, "locationType") == "parameter") out.parameters.push_back(text_field(rec, "location"));
            }
        }
        return out;
    });
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string first_chars(const std::string& text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t count = 0; count < n && pos < text.size(); ++count) {
        std::size_t len = utils::utf8_sequence_length(text, pos);
        // A length of 0 still moves on by one byte, so the loop cannot stand still. pos counts
        // bytes and count characters: "né" with n = 2 gives 3 bytes.
        pos += len ? len : 1;
    }
    return text.substr(0, pos);
}

// Only text is lowered, so needle has to be given in lower case.
bool ascii_contains_ci(std::string_view text, std::string_view needle) {
    std::string lowered(text);
    for (auto& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered.find(needle) != std::string::npos;
}

std::string describe_wait(std::chrono::nanoseconds d) {
    using namespace std::chrono;
    if (d >= seconds(1)) return fmt::format("{}s", duration<double>(d).count());
    if (d >= milliseconds(1)) return fmt::format("{}ms", duration<double, std::milli>(d).count());
    if (d >= microseconds(1)) return fmt::format("{}µs", duration<double, std::micro>(d).count());
    return fmt::format("{}ns", d.count());
}

}  // namespace

// ---------------------------------------------------------------- back-off

std::chrono::nanoseconds RetryPolicy::delay_with(std::uint32_t n, const std::array<std::uint8_t, 16>& uuid) const {
    using namespace std::chrono;
    // n is the number of doublings, 0 for the first wait, and stops at 16, a factor of 65536.
    std::uint32_t m = std::min<std::uint32_t>(n, 16);
    nanoseconds d;
    const auto limit = nanoseconds::max();
    // Compares with the limit shifted down, since shifting base_delay up first could already
    // overflow.
    if (base_delay.count() > 0 && base_delay.count() > (limit.count() >> m)) d = limit;
    else d = nanoseconds(base_delay.count() << m);
    d = std::min(d, max_delay);
    // The UUID as one 128-bit number, reduced modulo 1000.
    unsigned __int128 value = 0;
    for (auto b : uuid) value = (value << 8) | b;
    auto r = static_cast<std::uint32_t>(value % 1000);
    // Jitter adds from 0 to just under 25 percent: d = 8 s and r = 500 give 9 s. It comes after
    // the cap, so a wait can exceed max_delay by that share.
    double secs = duration<double>(d).count() * (1.0 + 0.25 * r / 1000.0);
    double ns = secs * 1e9 + 0.5;
    // The limit is tested while the value is still a double, as casting one out of range is
    // undefined.
    if (ns >= static_cast<double>(limit.count())) return limit;
    return nanoseconds(static_cast<std::int64_t>(ns));
}

std::chrono::nanoseconds RetryPolicy::delay(std::uint32_t n) const {
    std::array<std::uint8_t, 16> uuid{};
    // Without the system's random source the wait goes without jitter.
    if (getrandom(uuid.data(), uuid.size(), 0) != static_cast<ssize_t>(uuid.size())) uuid.fill(0);
    // The version and variant bits of a random UUID (version 4).
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
    return delay_with(n, uuid);
}

// ---------------------------------------------------------------- helpers

std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
    // None makes run fall back on its own delay. "120" and "+120" give 120; a date, "1.5" or a
    // leading space gives none.
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u <= 0x7e))) return std::nullopt;
    }
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication: UINT64_MAX itself still passes, one more gives none.
        if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

DriveError error_for_status(int status, std::string_view body) {
    std::string text = utils::to_utf8_lossy(body);
    std::string message;
    std::vector<std::string> reasons;
    bool names_page_token = false;
    if (auto parsed = read_api_error(text)) {
        message = parsed->message;
        reasons = parsed->reasons;
        names_page_token = std::find(parsed->parameters.begin(), parsed->parameters.end(), "pageToken") !=
                           parsed->parameters.end();
    } else {
        message = first_chars(text, kErrorTextChars);
    }
    auto code = static_cast<std::uint16_t>(std::clamp(status, 0, 65535));
    switch (status) {
        case 400:
            // A 400 means a stale page token when the error names that parameter or its message
            // mentions it; all other 400 answers stay plain API errors.
            if (names_page_token || ascii_contains_ci(message, "pagetoken") || ascii_contains_ci(message, "page token"))
                return DriveError::page_token_expired();
            return DriveError::api(400, message);
        case 401: return DriveError::auth(message);
        case 403:
            // A 403 covers both rate limits and missing rights; only the reasons tell them apart,
            // and run retries the first alone.
            for (const auto& r : reasons)
                if (r == "rateLimitExceeded" || r == "userRateLimitExceeded") return DriveError::rate_limited(message);
            return DriveError::forbidden(message);
        case 404: return DriveError::not_found();
        case 409: return DriveError::already_exists();
        case 410: return DriveError::page_token_expired();
        case 429: return DriveError::rate_limited(message);
        default: break;
    }
    if (status >= 500 && status <= 599) return DriveError::server(code, message);
    return DriveError::api(code, message);
}

std::string compact_json(const nlohmann::json& value) {
    // nlohmann's objects are ordered maps keyed by std::string, so keys come
    // out in byte order; invalid UTF-8 is replaced rather than thrown on.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---------------------------------------------------------------- client

DriveClient::DriveClient(HttpClientHandle http, std::string base_url, std::shared_ptr<AccessTokenSource> auth,
                         RetryPolicy retry)
    : http_(std::move(http)), base_url_(std::move(base_url)), auth_(std::move(auth)), retry_(retry) {
    while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
    sleeper_ = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
}

std::optional<DriveError> DriveClient::body_failure(const HttpResponse& answer) {
    if (answer.body_error) return DriveError::network(*answer.body_error);
    if (answer.too_large) return DriveError::other("bad JSON from Drive: answer too large");
    return std::nullopt;
}

DriveResult<HttpResponse> DriveClient::send(const std::string& method, const std::string& path, const Query& query,
                                            const Body& body, ReadLimit limit) const {
    return send(method, path, query, body, {}, limit);
}

DriveResult<HttpResponse> DriveClient::send(const std::string& method, const std::string& path, const Query& query,
                                            const Body& body, const std::vector<HttpHeader>& headers,
                                            ReadLimit limit) const {
    HttpRequest request;
    request.method = method;
    // Joined without a separator: base_url_ has lost its trailing slashes, so path has to begin
    // with one.
    request.url = base_url_ + path;
    if (!query.empty()) request.url += "?" + utils::form_serialize(query);
    request.max_body = limit.max_body;
    std::vector<HttpHeader> fixed_headers = headers;
    if (const auto* j = std::get_if<nlohmann::json>(&body)) {
        request.body = compact_json(*j);
        fixed_headers.push_back({"Content-Type", "application/json"});
    } else if (const auto* raw = std::get_if<RawBody>(&body)) {
        request.body = raw->bytes;
        fixed_headers.push_back({"Content-Type", raw->content_type});
    }
    return run(std::move(request), fixed_headers, Attempts::Policy, false);
}

DriveResult<HttpResponse> DriveClient::send_session(const SessionRequest& session) const {
    // run attaches the bearer token to whatever URL it gets, so a session URL outside base_url_ is
    // turned down before anything is sent.
    if (!on_own_origin(session.url))
        return DriveError::other("upload session outside " + base_url_ + ": " + session.url);
    HttpRequest request;
    request.method = session.method;
    request.url = session.url;
    request.body = session.body;
    request.own_connection = session.single_attempt;
    // With Attempts::One a 401 can still cause a second send, because the token renewal is not
    // counted. The last argument makes kResumeIncomplete a result instead of an error.
    return run(std::move(request), session.headers, session.single_attempt ? Attempts::One : Attempts::Policy, true);
}

// The character after the base must be a slash; otherwise a longer host name that merely begins
// with the base would match. An empty base matches nothing.
bool DriveClient::on_own_origin(const std::string& url) const {
    return !base_url_.empty() && url.size() > base_url_.size() && url.compare(0, base_url_.size(), base_url_) == 0 &&
           url[base_url_.size()] == '/';
}

void DriveClient::back_off(std::uint32_t failures) const {
    auto wait = retry_.delay(failures);
    if (wait.count() > 0) sleeper_(wait);
}

DriveResult<HttpResponse> DriveClient::run(HttpRequest request, const std::vector<HttpHeader>& fixed_headers,
                                           Attempts mode, bool resume_incomplete_is_answer) const {
    static const auto logger = log::get("velmora::sync::google_drive::client");
    std::uint32_t attempts = 0;
    bool refreshed = false;
    // A limit of 0 acts like 1, since attempts is compared only after a send.
    const std::uint32_t max_attempts = mode == Attempts::One ? 1 : retry_.max_attempts;
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(retry_.timeout);

    while (true) {
        // Asked for on each pass, because a token can run out during the waits. A token error ends
        // the run at once, without a retry.
        auto token = auth_->access_token(false);
        if (!token) return std::move(token).error();

        // Rebuilt on each pass, or the Authorization headers of earlier passes would pile up.
        request.headers = fixed_headers;
        request.headers.push_back({"Authorization", "Bearer " + *token, true});

        std::optional<std::uint64_t> server_wait;
        DriveError failure = DriveError::network("");
        auto answer = http_->send(request);
        if (!answer) {
            // No status arrived; this case skips the kind test below and goes straight to the
            // attempt count.
            failure = DriveError::network(answer.error().full());
        } else if (answer->success() || (resume_incomplete_is_answer && answer->status == kResumeIncomplete)) {
            return std::move(*answer);
        } else {
            if (auto ra = answer->header("retry-after")) server_wait = retry_after_seconds(*ra);
            failure = error_for_status(answer->status, answer->body_error ? std::string() : answer->body);
            if (answer->status == 401) {
                // One renewal per run: a second 401 after a forced refresh is final.
                if (refreshed) return failure;
                refreshed = true;
                auto fresh = auth_->access_token(true);
                if (!fresh) return std::move(fresh).error();
                continue;  // not counted, no wait
            }
            if (failure.kind() != DriveError::Kind::RateLimited && failure.kind() != DriveError::Kind::Server)
                return failure;
        }

        ++attempts;
        if (attempts >= max_attempts) return failure;
        std::chrono::nanoseconds wait;
        if (server_wait) {
            // Compared in whole seconds before the conversion, since a huge Retry-After would
            // overflow nanoseconds. With a max_delay of 60 s, 120 waits 60 s and 5 waits 5 s; 0
            // retries at once.
            auto max_secs = std::chrono::duration_cast<std::chrono::seconds>(retry_.max_delay).count();
            if (max_secs < 0 || *server_wait > static_cast<std::uint64_t>(max_secs))
                wait = retry_.max_delay;
            else
                wait = std::min<std::chrono::nanoseconds>(
                    std::chrono::seconds(static_cast<std::int64_t>(*server_wait)), retry_.max_delay);
        } else {
            // attempts already includes this failure, so the first wait uses n = 0, the plain base
            // delay before jitter.
            wait = retry_.delay(attempts - 1);
        }
        if (logger->should_log(spdlog::level::debug))
            logger->debug("drive request failed ({}); retry {} in {}", failure.display(), attempts,
                          describe_wait(wait));
        if (wait.count() > 0) sleeper_(wait);
    }
}

}  // namespace velmora::sync::google_drive::client
