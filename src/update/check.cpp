/*
 * Builds the check request from an endpoint, restricts the protocols it may use, runs one blocking
 * libcurl transfer and hands the collected body to parse. The address is tested before a handle is
 * made, so a refused scheme causes no traffic. The body callback and the code after the transfer
 * share a Body, whose flag tells an oversized reply from other failures. Transfer failures and
 * HTTP error statuses return as an Error before the body is parsed.
 */
#include "update/check.hpp"

#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "update/version.hpp"
#include "utils/curl_easy.hpp"

namespace velmora::update {

namespace {

// Replies bigger than this are not a version record.
constexpr std::size_t kMaxReplyBytes = 1 << 20;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Exact comparison: other addresses of the loopback range do not match. libcurl's URL parser
// returns an IPv6 host in brackets.
bool is_loopback_host(std::string_view host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// Which protocols the first request may use: HTTPS always, HTTP only for a
// loopback stand-in.
Result<std::string> allowed_protocols(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed) return Error("out of memory");
    if (const auto rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        return Error(fmt::format("invalid update address {}: {}", url, curl_url_strerror(rc)));
    }
    // libcurl allocates both strings, so they are copied and then released with curl_free. A part
    // that could not be read stays null and becomes an empty string, which the checks below do not
    // accept.
    char* scheme = nullptr;
    char* host = nullptr;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
    const std::string s = scheme ? scheme : "";
    const std::string h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    if (s == "https") return std::string("https");
    if (s == "http" && is_loopback_host(h)) return std::string("http,https");
    return Error(fmt::format("the update service must be reached over https: {}", url));
}

struct Body {
    std::string text;
    bool too_large = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t n = size * count;
    // Tested before appending, so the text never exceeds the limit: with 1,048,000 bytes held, a
    // chunk of 576 still fits and one of 577 stops the transfer.
    if (body->text.size() + n > kMaxReplyBytes) {
        body->too_large = true;
        return 0;  // aborts the transfer
    }
    body->text.append(data, n);
    return n;
}

}  // namespace

Endpoint maker_endpoint() {
    return Endpoint{"https://" + std::string(kMakerHost), std::chrono::seconds(15), {}};
}

std::string request_url(const Endpoint& endpoint) {
    std::string base = endpoint.base_url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return fmt::format("{}/software/api.php?action=check_update&app={}&platform={}&version={}", base,
                       kAppId, kPlatform, kRunningVersion);
}

Result<UpdateInfo> fetch_latest(const Endpoint& endpoint) {
    utils::curl::global_init_once();
    const std::string url = request_url(endpoint);
    auto protocols = allowed_protocols(url);
    if (!protocols) return std::move(protocols).error();

    utils::curl::EasyHandle curl = utils::curl::make_easy();
    if (!curl) return Error("cannot start the HTTP client");
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {};
    Body body;
    const std::string agent = utils::curl::program_user_agent();

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols->c_str());
    // Redirects have their own list: even when the first request may use plain HTTP, a hop to an
    // http address fails.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    utils::curl::set_basics(c, {agent, endpoint.ca_file, endpoint.timeout, errbuf});
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // libcurl reports the callback's short return only as a write error, so the flag is
        // checked first to give the real cause.
        if (body.too_large) {
            return Error(fmt::format("the reply of {} is too large", url));
        }
        return Error(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // An HTTP error page can still be a completed transfer, so the status is checked before its
    // body could reach parse.
    if (status >= 400 && status <= 599) {
        char* last_url = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &last_url);
        return Error(fmt::format("HTTP status {} for {}", status, last_url ? last_url : url.c_str()));
    }
    return parse(body.text, kRunningVersion);
}

Result<UpdateInfo> check() { return fetch_latest(maker_endpoint()); }

}  // namespace velmora::update
