#include "sync/google_drive/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "utils/curl_easy.hpp"

namespace velmora::sync::google_drive {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool loopback_host(std::string_view host) {
    if (host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted IPv4 literal.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    std::size_t run = 0;
    for (char c : host) {
        if (c == '.') {
            if (run == 0 || run > 3) return false;
            ++dots;
            run = 0;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            ++run;
        } else {
            return false;
        }
    }
    return dots == 3 && run > 0 && run <= 3;
}

struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool headers_done = false;
    bool stopped_on_purpose = false;  // the body cap was reached
    std::uint64_t cap = 0;

    void start_headers() {
        response.status = 0;
        response.headers.clear();
        response.content_length.reset();
        headers_done = false;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    std::size_t total = size * n;
    if (line.starts_with("HTTP/")) {
        t->start_headers();
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            int status = 0;
            for (std::size_t i = sp + 1; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
                status = status * 10 + (line[i] - '0');
            t->response.status = status;
        }
        return total;
    }
    std::string_view trimmed = trim(line);
    if (trimmed.empty()) {
        // End of one header block; 1xx blocks are followed by the real one.
        if (t->response.status >= 200) {
            t->headers_done = true;
            t->cap = t->response.success() ? t->request->max_body : t->request->max_error_body;
            if (t->response.success() && t->response.content_length &&
                *t->response.content_length > t->request->max_body) {
                t->response.too_large = true;
                t->stopped_on_purpose = true;
                return 0;  // stop before reading the body
            }
        }
        return total;
    }
    auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) return total;
    std::string name = lower(trimmed.substr(0, colon));
    std::string value(trim(trimmed.substr(colon + 1)));
    if (name == "content-length") {
        std::uint64_t v = 0;
        bool ok = !value.empty();
        for (char c : value) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || v > (UINT64_MAX - 9) / 10) { ok = false; break; }
            v = v * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (ok) t->response.content_length = v;
    }
    t->response.headers.emplace_back(std::move(name), std::move(value));
    return total;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t total = size * n;
    std::uint64_t room = t->cap > t->response.body.size() ? t->cap - t->response.body.size() : 0;
    if (total > room) {
        t->response.body.append(data, static_cast<std::size_t>(room));
        if (t->response.success()) t->response.too_large = true;
        t->stopped_on_purpose = true;
        return 0;
    }
    t->response.body.append(data, total);
    return total;
}

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::mutex*>(user)[static_cast<int>(data) % 8].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<std::mutex*>(user)[static_cast<int>(data) % 8].unlock();
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    std::string want = lower(name);
    for (const auto& [k, v] : headers)
        if (k == want) return v;
    return std::nullopt;
}

bool url_allowed(std::string_view url) {
    std::string scheme_lower = lower(url.substr(0, std::min<std::size_t>(url.size(), 8)));
    std::string_view rest;
    bool https = false;
    if (scheme_lower.starts_with("https://")) {
        https = true;
        rest = url.substr(8);
    } else if (scheme_lower.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    if (https) return true;
    std::string_view host = authority;
    if (host.starts_with("[")) {
        auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return loopback_host(host);
}

// Easy handles are kept between requests: each keeps its connections, its
// internal multi handle, its buffers and the options every request shares,
// which a new handle per request would build and tear down every time. A
// handle serves one request at a time; requests sent at the same time from
// several threads each take their own, so connections are never shared
// between threads (libcurl does not support that). Host names and TLS
// sessions are shared by all.
struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::mutex locks[8];
    std::mutex idle_lock;
    std::vector<utils::curl::EasyHandle> idle;  // guarded by idle_lock

    // An idle handle, or none.
    utils::curl::EasyHandle take_idle() {
        std::lock_guard lock(idle_lock);
        if (idle.empty()) return nullptr;
        utils::curl::EasyHandle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
    }
    void give_back(utils::curl::EasyHandle handle) {
        std::lock_guard lock(idle_lock);
        idle.push_back(std::move(handle));
    }
};

HttpClient::HttpClient(Options options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
    utils::curl::global_init_once();
    shared_->share = curl_share_init();
    if (shared_->share) {
        curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &lock_share);
        curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &unlock_share);
        curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_->locks);
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
}

HttpClient::~HttpClient() {
    shared_->idle.clear();  // the handles leave the share before it goes
    if (shared_->share) curl_share_cleanup(shared_->share);
}

namespace {

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Every method sets the request line and the body anew: a GET or a POST
// drops a custom method left from the request before.
void set_method_and_body(CURL* c, const HttpRequest& request) {
    const bool plain = request.method == "GET" || request.method == "POST";
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, plain ? nullptr : request.method.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        return;
    }
    static const std::string empty;
    const std::string& body = request.body ? *request.body : empty;
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
}

void set_transfer(CURL* c, Transfer& t, const HeaderList& headers) {
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
}

// Unsets the options that point into one request's call.
void forget_request(CURL* c) {
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);  // after the body: unsetting it makes a POST
}

// An address given to libcurl is parsed, rebuilt and formatted again into
// the request line, a byte at a time through its printf; with Drive's
// long queries that was a seventh of a first upload's instructions. Given
// only the origin, with the path and query as the request's target, it
// formats the target once. The target is sent as written: our addresses
// are encoded when built, and a request never goes through a proxy in
// plain HTTP (plain HTTP reaches only loopback addresses, which bypass
// proxies), so it never needs the absolute form.
struct UrlParts {
    std::string origin;  // scheme and authority, ending in "/"
    std::string target;  // path and query, starting with "/"
};

UrlParts split_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t after = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t path = std::min(url.find_first_of("/?#", after), url.size());
    std::string_view target = url.substr(path);
    target = target.substr(0, target.find('#'));
    const bool rooted = !target.empty() && target.front() == '/';
    return UrlParts{std::string(url.substr(0, path)) + "/", (rooted ? "" : "/") + std::string(target)};
}

// What the transfer's end means: an answer (whole, cut on purpose, or with
// a body that broke off) or, when no status arrived, the transport's error.
Result<HttpResponse> outcome(CURLcode rc, Transfer& t, const char* errbuf) {
    if (rc == CURLE_OK) return std::move(t.response);
    if (t.stopped_on_purpose && t.response.status >= 200) return std::move(t.response);
    std::string description = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.headers_done) {
        t.response.body_error = std::move(description);
        return std::move(t.response);
    }
    return Error(std::move(description));
}

}  // namespace

// The options that are the same for every request, set once per handle:
// a later request sets every option that differs between requests, so
// that none is left over from the one before.
void HttpClient::configure_lasting(void* handle) const {
    CURL* c = handle;
    utils::curl::set_lasting_basics(c, {options_.user_agent, options_.ca_file});
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (shared_->share) curl_easy_setopt(c, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
}

void HttpClient::configure(void* handle, const HttpRequest& request, char* errbuf) const {
    CURL* c = handle;
    utils::curl::set_request_basics(c, request.timeout, errbuf);
    const UrlParts parts = split_url(request.url);
    curl_easy_setopt(c, CURLOPT_URL, parts.origin.c_str());
    curl_easy_setopt(c, CURLOPT_REQUEST_TARGET, parts.target.c_str());
    const long own = request.own_connection ? 1L : 0L;
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, own);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, own);
    set_method_and_body(c, request);
}

utils::curl::EasyHandle HttpClient::take_handle() const {
    if (utils::curl::EasyHandle idle = shared_->take_idle()) return idle;
    utils::curl::EasyHandle made = utils::curl::make_easy();
    if (made) configure_lasting(made.get());
    return made;
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    if (!url_allowed(request.url))
        return Error("refused address: only https, or http to a loopback address, is allowed");
    utils::curl::EasyHandle handle = take_handle();
    if (!handle) return Error("cannot start an HTTP request");

    Transfer t;
    t.request = &request;
    char errbuf[CURL_ERROR_SIZE] = {0};
    HeaderList headers;
    for (const auto& h : request.headers) headers.add(h.name + ": " + h.value);
    headers.add("Expect:");  // no 100-continue round trip

    configure(handle.get(), request, errbuf);
    set_transfer(handle.get(), t, headers);
    const CURLcode rc = curl_easy_perform(handle.get());
    // An idle handle holds no pointer into a finished call (its buffers,
    // header list and body), while its live connection, its lasting
    // options, the host names and the TLS sessions stay.
    forget_request(handle.get());
    shared_->give_back(std::move(handle));
    return outcome(rc, t, errbuf);
}

}  // namespace velmora::sync::google_drive
