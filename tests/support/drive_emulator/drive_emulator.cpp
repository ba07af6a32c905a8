#include "support/drive_emulator/drive_emulator.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "support/drive_emulator/emulator_impl.hpp"

namespace velmora::testing {

// ---------------------------------------------------------------- helpers

std::string random_token(std::size_t n) {
    // 64 characters, to match the 0 to 63 that pick draws. Each thread has its own generator, so
    // callers need no lock.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 63);
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(rng)];
    return s;
}

// Splits before decoding, so an encoded %26 or %3D stays inside its key or value. Order and
// duplicates are kept; "a=1&&b" gives a with 1 and b with an empty value, and the empty piece
// between them is dropped.
std::vector<std::pair<std::string, std::string>> parse_form(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t amp = text.find('&', start);
        if (amp == std::string::npos) amp = text.size();
        std::string pair = text.substr(start, amp - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string k = eq == std::string::npos ? pair : pair.substr(0, eq);
            std::string v = eq == std::string::npos ? "" : pair.substr(eq + 1);
            out.emplace_back(httplib::detail::decode_url(k, true), httplib::detail::decode_url(v, true));
        }
        start = amp + 1;
    }
    return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto enc = [](const std::string& s) {
        static const char hex[] = "0123456789ABCDEF";
        std::string o;
        // unsigned char keeps bytes above 127 from turning negative, which neither isalnum nor the
        // hex index can take: the byte C3 becomes %C3.
        for (unsigned char c : s) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') o += static_cast<char>(c);
            else if (c == ' ') o += '+';
            else { o += '%'; o += hex[c >> 4]; o += hex[c & 15]; }
        }
        return o;
    };
    std::string out;
    for (const auto& [k, v] : pairs) {
        if (!out.empty()) out += '&';
        out += enc(k) + "=" + enc(v);
    }
    return out;
}

std::string EmuFile::md5() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(content.data(), content.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) { out += hex[digest[i] >> 4]; out += hex[digest[i] & 15]; }
    return out;
}

// The S256 challenge of PKCE: the SHA-256 of the verifier in URL-safe base64 without padding.
std::string pkce_challenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    int bits = 0, acc = 0;
    for (unsigned char c : digest) {
        acc = (acc << 8) | c;
        bits += 8;
        // Takes six bits at a time from the top: after three bytes, 24 bits, four characters are
        // out and bits is back at 0.
        while (bits >= 6) { bits -= 6; out += b64[(acc >> bits) & 63]; }
    }
    // 32 bytes are 256 bits: 42 full groups leave 4 bits, which are shifted up by 2 to form the
    // 43rd character.
    if (bits > 0) out += b64[(acc << (6 - bits)) & 63];
    return out;
}

std::string google_error_body(int code, const std::string& message, const std::string& reason) {
    static const std::map<int, std::string> statuses = {
        {400, "INVALID_ARGUMENT"}, {401, "UNAUTHENTICATED"}, {403, "PERMISSION_DENIED"},
        {404, "NOT_FOUND"},        {409, "ALREADY_EXISTS"},  {410, "FAILED_PRECONDITION"},
        {429, "RESOURCE_EXHAUSTED"}, {500, "INTERNAL"},      {502, "UNAVAILABLE"},
        {503, "UNAVAILABLE"},      {504, "DEADLINE_EXCEEDED"}};
    nlohmann::json item = {{"message", message}, {"domain", "global"}, {"reason", reason}};
    nlohmann::json err = {{"code", code}, {"message", message}, {"errors", nlohmann::json::array({item})}};
    // A code outside the table gets a body without a status member.
    if (auto it = statuses.find(code); it != statuses.end()) err["status"] = it->second;
    return nlohmann::json{{"error", err}}.dump();
}

Answer Answer::json(int status, const nlohmann::json& value) {
    Answer a;
    a.status = status;
    a.body = value.dump();
    return a;
}

Answer Answer::error(int code, const std::string& message, const std::string& reason) {
    Answer a;
    a.status = code;
    a.body = google_error_body(code, message, reason);
    return a;
}

std::optional<std::string> Call::param(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

std::optional<std::string> LoggedRequest::param(const std::string& key) const {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

// Names are compared without regard to case. An absent header and an empty one both give an empty
// text.
std::string LoggedRequest::header(const std::string& key) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), key.c_str()) == 0) return v;
    return "";
}

std::vector<std::pair<std::string, std::string>> LoggedRequest::form() const { return parse_form(body); }

// ---------------------------------------------------------------- faults

namespace {

// Closes the server side of the connection that carries `req` without an
// answer: the socket whose local port is the server's and whose peer port
// is the request's remote port.
void drop_connection(int server_port, const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        int fd = std::atoi(e->d_name);
        // Leaves out the standard streams, and also "." and "..", which atoi turns into 0.
        if (fd <= 2) continue;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
        auto lp = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        auto pp = ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
        // Both ports have to match: the server's other connections share its local port, and a
        // client socket in this same process has the two ports the other way round.
        if (lp == server_port && pp == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}

std::string malformed(const std::string&) { return "{\"kind\": \"drive#file\", oops"; }

// The body with its first top-level member written twice.
std::string duplicate_first_key(const std::string& body) {
    // The result is put together as text, since a parsed object holds each key once. Keys come out
    // sorted, so {"b":1,"a":2} becomes {"a":2,"a":2,"b":1}. A body that is not an object, or is an
    // empty one, comes back unchanged.
    auto v = nlohmann::json::parse(body, nullptr, false);
    if (!v.is_object() || v.empty()) return body;
    auto first = v.begin();
    std::string member = nlohmann::json(first.key()).dump() + ":" + first.value().dump();
    std::string all = v.dump();
    return "{" + member + "," + all.substr(1);
}

}  // namespace

// Called with mu held. The oldest fault that fits is used, and those that do not fit stay queued.
// An empty method fits every method, an empty prefix every path, and a fault with keep_bytes waits
// for a request with a body.
std::optional<Fault> DriveEmulator::Impl::take_fault(const std::string& method, const std::string& path,
                                                     bool has_body) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->method.empty() && it->method != method) continue;
        if (it->keep_bytes && !has_body) continue;
        if (path.rfind(it->path_prefix, 0) != 0) continue;
        // Copied first, because erase destroys the entry. With times 2 the fault serves two
        // requests and is removed on the second.
        Fault f = *it;
        if (--it->times <= 0) faults.erase(it);
        return f;
    }
    return std::nullopt;
}

// Called with mu held, which guards storm_rng and storm_hits. Only Drive paths are hit, so the
// sign-in endpoints are spared. A rate of 0.25 strikes about one request in four, spread evenly
// over the five kinds below.
std::optional<Fault> DriveEmulator::Impl::storm_fault(const std::string& path) {
    if (!storm) return std::nullopt;
    if (path.rfind("/drive/v3/", 0) != 0 && path.rfind("/upload/drive/v3/", 0) != 0) return std::nullopt;
    if (std::uniform_real_distribution<double>(0.0, 1.0)(storm_rng) >= storm->rate) return std::nullopt;
    ++storm_hits;
    Fault f;
    switch (std::uniform_int_distribution<int>(0, 4)(storm_rng)) {
        case 0: f.status_code(429).retry_after_value("1"); break;
        case 1: f.status_code(500); break;
        case 2: f.status_code(503); break;
        case 3: f.dropped(); break;
        default: f.answer_lost(); break;
    }
    return f;
}

// ---------------------------------------------------------------- serving

void DriveEmulator::Impl::serve(const httplib::Request& req, httplib::Response& res) {
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = req.path;
    if (auto q = req.target.find('?'); q != std::string::npos) entry.raw_query = req.target.substr(q + 1);
    entry.query = parse_form(entry.raw_query);
    for (const auto& [k, v] : req.headers) entry.headers.emplace(k, v);
    entry.body = req.body;

    std::optional<Fault> fault;
    {
        std::lock_guard lock(mu);
        fault = take_fault(req.method, req.path, !req.body.empty());
        if (!fault) fault = storm_fault(req.path);
    }
    // Sleeps without the lock, so other requests can be answered meanwhile.
    if (fault && fault->delay.count() > 0) std::this_thread::sleep_for(fault->delay);
    if (fault && (fault->drop_connection || fault->lose_answer || fault->keep_bytes)) {
        std::lock_guard lock(mu);
        cut_upload_at = fault->keep_bytes;
        // With a lost answer the call still takes effect on the emulated drive; a plain drop does
        // not reach dispatch.
        if (fault->lose_answer || fault->keep_bytes) (void)dispatch(Call{req.method, req.path, entry.query, &req});
        cut_upload_at.reset();
        // The lock stays held until the entry is logged, so a client that sees the cut and then
        // asks for the log finds its request there.
        drop_connection(port, req);
        log.push_back(std::move(entry));
        return;
    }

    Answer a;
    Call call{req.method, req.path, entry.query, &req};
    const bool alter = fault && fault->alter_content;
    // An injected status takes the place of the call: dispatch does not run, so no item changes
    // and no token is checked.
    if (fault && fault->status != 0) {
        a.status = fault->status;
        a.content_type = fault->content_type;
        a.body = fault->body ? *fault->body
                             : google_error_body(fault->status, "Injected failure " + std::to_string(fault->status),
                                                 fault->status == 429 || fault->status == 403 ? "rateLimitExceeded"
                                                                                              : "backendError");
    } else {
        std::lock_guard lock(mu);
        // Put back after the call under the same lock, so the mark cannot reach another request.
        alter_next_upload = alter;
        a = dispatch(call);
        alter_next_upload = false;
        if (fault && fault->json == Fault::Json::Malformed) a.body = malformed(a.body);
        if (fault && fault->json == Fault::Json::DuplicateKey) a.body = duplicate_first_key(a.body);
    }
    if (fault && fault->retry_after) a.headers.emplace_back("Retry-After", *fault->retry_after);

    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k.c_str(), v);
    if (fault && fault->truncate_body) {
        auto body = std::make_shared<std::string>(a.body);
        // Announces the full length but sends half and then returns false to abort: a 100-byte
        // body ends after 50 bytes.
        res.set_content_provider(body->size(), a.content_type,
                                 [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     sink.write(body->data(), body->size() / 2);
                                     return false;
                                 });
    } else if (fault && fault->omit_length) {
        auto body = std::make_shared<std::string>(a.body);
        res.set_chunked_content_provider(a.content_type, [body](std::size_t, httplib::DataSink& sink) {
            if (!body->empty()) sink.write(body->data(), body->size());
            sink.done();
            return true;
        });
    } else {
        res.set_content(a.body, a.content_type);
    }
    entry.status = a.status;
    // Logged before the handler returns, and httplib sends the answer after that, so a client that
    // has its answer finds the request in the log.
    std::lock_guard lock(mu);
    log.push_back(std::move(entry));
}

// Path and method choose the handler together, so GET /token falls through to the 404. The sign-in
// endpoints skip the bearer check; for Drive paths a refusal from check_bearer ends the call
// before drive runs.
Answer DriveEmulator::Impl::dispatch(const Call& call) {
    if (call.path == "/o/oauth2/v2/auth" && call.method == "GET") return authorize(call);
    if (call.path == "/token" && call.method == "POST") return token(call);
    if (call.path == "/revoke" && call.method == "POST") return revoke(call);
    if (call.path.rfind("/drive/v3/", 0) == 0 || call.path.rfind("/upload/drive/v3/", 0) == 0) {
        if (auto denied = check_bearer(call)) return *denied;
        return drive(call);
    }
    return Answer::error(404, "Not Found", "notFound");
}

DriveEmulator::DriveEmulator() : impl_(std::make_unique<Impl>()) {
    Impl& im = *impl_;
    im.root = "0A" + random_token(17) + "Uk9PVA";
    EmuFile root;
    root.id = im.root;
    root.name = "My Drive";
    root.mime_type = kFolderMime;
    root.created_time = root.modified_time = im.now_text();
    im.items[root.id] = root;  // not in `order`: never listed

    // The captured reference stays valid because Impl sits on the heap behind impl_.
    auto handler = [&im](const httplib::Request& req, httplib::Response& res) { im.serve(req, res); };
    im.server.Get(".*", handler);
    im.server.Post(".*", handler);
    im.server.Patch(".*", handler);
    im.server.Delete(".*", handler);
    im.server.Put(".*", handler);
    im.server.set_payload_max_length(256u << 20);
    im.server.set_tcp_nodelay(true);
    im.server.set_keep_alive_max_count(1000);
    // Binding comes before the thread starts, so the port is known and a failure is thrown to
    // whoever constructs the emulator.
    im.port = im.server.bind_to_any_port("127.0.0.1");
    if (im.port <= 0) throw std::runtime_error("drive emulator: cannot bind 127.0.0.1");
    // listen_after_bind blocks until the server stops, hence the thread. The wait below keeps the
    // constructor from returning before the server runs.
    im.thread = std::thread([&im] { im.server.listen_after_bind(); });
    while (!im.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

DriveEmulator::~DriveEmulator() { stop(); }

// A second call does nothing, so a test may stop the server before the destructor does.
// server.stop makes listen_after_bind return, without which join would wait for ever.
void DriveEmulator::stop() {
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int DriveEmulator::port() const { return impl_->port; }
std::string DriveEmulator::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
std::string DriveEmulator::auth_url() const { return base_url() + "/o/oauth2/v2/auth"; }
std::string DriveEmulator::token_url() const { return base_url() + "/token"; }
std::string DriveEmulator::revoke_url() const { return base_url() + "/revoke"; }

void DriveEmulator::push_fault(Fault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.push_back(std::move(fault));
}

void DriveEmulator::clear_faults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}

void DriveEmulator::set_fault_storm(std::optional<FaultStorm> storm) {
    std::lock_guard lock(impl_->mu);
    impl_->storm = storm;
    // Seeding again makes the same series of draws repeat. An empty storm ends the faults, and the
    // hit count is kept either way.
    if (storm) impl_->storm_rng.seed(storm->seed);
}

std::size_t DriveEmulator::storm_faults() const {
    std::lock_guard lock(impl_->mu);
    return impl_->storm_hits;
}

// Returns a copy, so the test can go through it while further requests are logged.
std::vector<LoggedRequest> DriveEmulator::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

void DriveEmulator::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

std::size_t DriveEmulator::upload_sessions() const {
    std::lock_guard lock(impl_->mu);
    return impl_->sessions.size();
}

std::size_t DriveEmulator::count(const std::string& method, const std::string& path) const {
    std::lock_guard lock(impl_->mu);
    std::size_t n = 0;
    // Each exact match adds 1; the query is held apart from the path and plays no part.
    for (const auto& r : impl_->log) n += (r.method == method && r.path == path);
    return n;
}

}  // namespace velmora::testing
