// Small requests through the sync's HTTP client to a loopback server, the
// way the engine sends its Drive calls, against the same requests made the
// old way: a new libcurl handle for each one (same options, the connection
// kept in a share). Printed: the CPU time of the sending thread per request
// for both, their ratio, and the connections the server saw.
// Usage: bench_http_requests [requests]   (default 1000)
#include <httplib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <curl/curl.h>

#include "sync/google_drive/http_client.hpp"

using namespace velmora;

namespace {

// Reads the CPU clock of the calling thread, so time spent blocked on a reply and the work of the
// server's threads in this same process stay out of the figure. A caller subtracts two readings
// taken on the same thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Tells connections apart by the client's port: requests sent over one kept connection share it.
// The handler runs on the server's threads while main reads the set, so `mu` guards `ports`.
struct Server {
    httplib::Server http;
    std::thread thread;
    std::mutex mu;
    std::set<int> ports;
    int port = 0;

    Server() {
        // A server that closed the connection after a few requests would force reconnects and add
        // their cost to the timings.
        http.set_keep_alive_max_count(1000000);
        http.Get("/drive/v3/about", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu);
                ports.insert(req.remote_port);
            }
            res.set_content(R"({"user":{"emailAddress":"user@example.com"}})", "application/json");
        });
        // Binding before the thread starts makes `port` known when the constructor returns, so
        // main can build its URL at once.
        port = http.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { http.listen_after_bind(); });
    }
    ~Server() {
        // stop() makes listen_after_bind return; without it the join would not end.
        http.stop();
        thread.join();
    }
    // Empties the set as it counts, so each call covers only the requests since the last one.
    std::size_t connections() {
        std::lock_guard lock(mu);
        const std::size_t n = ports.size();
        ports.clear();
        return n;
    }
};

// libcurl aborts the transfer when a callback returns anything but the byte count it was handed,
// so the full size is reported as consumed.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

// One request the old way: a handle made, set up and cleaned up per request.
bool fresh_handle_get(CURLSH* share, const std::string& url, const std::string& agent) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer token");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // libcurl keeps a pointer to this list rather than a copy, so it may be freed only after the
    // transfer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &discard);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    // The connection lives in the share, so it outlasts this handle and the next one can reuse it.
    curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return rc == CURLE_OK;
}

}  // namespace

int main(int argc, char** argv) {
    const long requests = argc > 1 ? std::atol(argv[1]) : 1000;
    Server server;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/drive/v3/about";

    sync::google_drive::HttpClient client(sync::google_drive::HttpClient::Options{});
    sync::google_drive::HttpRequest request;
    request.url = url;
    request.headers.push_back({"Authorization", "Bearer token", true});
    double start = thread_cpu_seconds();
    for (long i = 0; i < requests; ++i)
        if (!client.send(request)) return std::fprintf(stderr, "request %ld failed\n", i), 1;
    // For example, 0.05 s of CPU over 1000 requests is 0.00005 s each, printed as 50.0 us.
    const double ours = (thread_cpu_seconds() - start) / static_cast<double>(requests);
    const std::size_t our_connections = server.connections();

    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    start = thread_cpu_seconds();
    for (long i = 0; i < requests; ++i)
        if (!fresh_handle_get(share, url, client.options().user_agent))
            return std::fprintf(stderr, "anchor request %ld failed\n", i), 1;
    const double anchor = (thread_cpu_seconds() - start) / static_cast<double>(requests);
    const std::size_t anchor_connections = server.connections();
    // A share can be released only when no handle uses it; fresh_handle_get has cleaned up its own
    // by now.
    curl_share_cleanup(share);

    std::printf("%ld GET requests to a loopback server, CPU of the sending thread per request\n", requests);
    std::printf("  HttpClient (handle kept):     %7.1f us, %zu connection(s)\n", ours * 1e6, our_connections);
    std::printf("  new handle per request:       %7.1f us, %zu connection(s)\n", anchor * 1e6, anchor_connections);
    std::printf("  ratio kept / new:             %7.2fx\n", ours / anchor);
    return 0;
}
