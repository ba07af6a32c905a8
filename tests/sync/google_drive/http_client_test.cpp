// The HTTP client's handles and connections: requests through one client
// share one connection, a request of its own connection keeps it apart,
// and a failed request leaves nothing behind that spoils the next one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/scoped_env.hpp"
#include "sync/google_drive/http_client.hpp"

namespace velmora::sync::google_drive {
namespace {

using namespace std::chrono_literals;
using testing::DriveEmulator;
using testing::Fault;

// A loopback server that notes, for every request, its method, its body
// and the client's port, which names the connection it came on.
class PortServer {
public:
    struct Seen {
        std::string method;
        std::string body;
        int port;
        std::string probe;   // the X-Probe header, empty when absent
        std::string target;  // the request line's path and query, as sent
        std::string host;    // the Host header
    };

    explicit PortServer(std::string address = "127.0.0.1") : address_(std::move(address)) {
        server_.set_keep_alive_max_count(1000);
        auto note = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            seen_.push_back({req.method, req.body, req.remote_port, req.get_header_value("X-Probe"), req.target,
                             req.get_header_value("Host")});
            res.set_content("answer " + std::to_string(seen_.size()), "text/plain");
        };
        server_.Get(".*", note);
        server_.Post(".*", note);
        server_.Patch(".*", note);
        server_.Put(".*", note);
        server_.Delete(".*", note);
        port_ = server_.bind_to_any_port(address_);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PortServer() {
        server_.stop();
        thread_.join();
    }

    std::string origin() const { return "http://" + address_ + ":" + std::to_string(port_); }
    std::string url() const { return origin() + "/echo"; }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mu_);
        return seen_;
    }
    std::set<int> ports() const {
        std::set<int> out;
        for (const Seen& s : seen()) out.insert(s.port);
        return out;
    }

private:
    std::string address_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::vector<Seen> seen_;
};

HttpRequest request(std::string method, std::string url, std::optional<std::string> body = std::nullopt) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.body = std::move(body);
    r.timeout = 20s;
    return r;
}

TEST(HttpClientConnections, RequestsOfEveryMethodShareOneConnectionAndKeepTheirOwnShape) {
    PortServer server;
    HttpClient http(HttpClient::Options{});
    // A body and a method set for one request must not leak into the next.
    const std::vector<std::pair<std::string, std::optional<std::string>>> sent = {
        {"GET", std::nullopt}, {"POST", "form=1"}, {"GET", std::nullopt},
        {"PATCH", "{\"a\":1}"}, {"GET", std::nullopt}, {"POST", std::string()},
    };
    for (std::size_t i = 0; i < sent.size(); ++i) {
        auto answer = http.send(request(sent[i].first, server.url(), sent[i].second));
        ASSERT_TRUE(answer) << i << ": " << answer.error().full();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "answer " + std::to_string(i + 1));
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(seen[i].method, sent[i].first) << i;
        EXPECT_EQ(seen[i].body, sent[i].second.value_or("")) << i;
    }
    EXPECT_EQ(server.ports().size(), 1u) << "every request opened a connection of its own";
}

// The path and query reach the server byte for byte, on whatever handle
// the request takes, and the Host header names the server.
TEST(HttpClientConnections, PathAndQueryArriveAsWritten) {
    struct Row {
        std::string method;
        std::string url_tail;  // after the origin
        std::string target;    // what the server must see
    };
    const std::vector<Row> rows = {
        {"POST", "/upload/drive/v3/files?uploadType=multipart&fields=id%2Cname%2CappProperties",
         "/upload/drive/v3/files?uploadType=multipart&fields=id%2Cname%2CappProperties"},
        {"GET", "/drive/v3/files?q=%27root%27%20in%20parents&pageSize=1000",
         "/drive/v3/files?q=%27root%27%20in%20parents&pageSize=1000"},
        {"PATCH", "/drive/v3/files/1AbC-_x?addParents=p1&removeParents=p0",
         "/drive/v3/files/1AbC-_x?addParents=p1&removeParents=p0"},
        {"DELETE", "/drive/v3/files/1AbC-_x", "/drive/v3/files/1AbC-_x"},
        {"GET", "/echo#part", "/echo"},
        {"GET", "?only=query", "/?only=query"},
        {"GET", "", "/"},
    };
    PortServer server;
    HttpClient http(HttpClient::Options{});
    for (const Row& row : rows) {
        auto answer = http.send(request(row.method, server.origin() + row.url_tail, std::string("x")));
        ASSERT_TRUE(answer) << row.url_tail << ": " << answer.error().full();
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), rows.size());
    const std::string host = server.origin().substr(std::string("http://").size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(seen[i].method, rows[i].method) << rows[i].url_tail;
        EXPECT_EQ(seen[i].target, rows[i].target) << rows[i].url_tail;
        EXPECT_EQ(seen[i].host, host) << rows[i].url_tail;
    }
}

// Every 127.x.x.x address is this machine: a proxy named in the
// environment (here one that refuses every connection) is never asked.
TEST(HttpClientConnections, LoopbackRequestsNeverGoThroughAProxy) {
    test::ScopedEnv env;
    env.set("http_proxy", "http://127.0.0.1:1");
    env.set("HTTP_PROXY", "http://127.0.0.1:1");
    for (const std::string address : {"127.0.0.1", "127.0.0.2", "127.1.2.3"}) {
        PortServer server(address);
        HttpClient http(HttpClient::Options{});
        auto answer = http.send(request("GET", server.url() + "?a=1"));
        ASSERT_TRUE(answer) << address << ": " << answer.error().full();
        EXPECT_EQ(answer->status, 200) << address;
        ASSERT_EQ(server.seen().size(), 1u) << address;
        EXPECT_EQ(server.seen()[0].target, "/echo?a=1") << address;
    }
}

// A kept handle keeps the options every request shares; what one request
// sets (method, body, headers, its own connection) never reaches the next.
TEST(HttpClientConnections, NothingOfOneRequestReachesTheNextOnAKeptHandle) {
    struct Row {
        const char* method;
        std::optional<std::string> body;
        std::optional<std::string> probe;
        bool own_connection;
    };
    const std::vector<Row> rows = {
        {"PATCH", "{\"a\":1}", "one", false}, {"POST", "b=2", std::nullopt, false},
        {"PUT", "put", "two", true},           {"DELETE", std::nullopt, std::nullopt, false},
        {"POST", std::nullopt, "three", false}, {"GET", std::nullopt, std::nullopt, false},
        {"PATCH", std::nullopt, std::nullopt, false}, {"GET", std::nullopt, "four", false},
    };
    PortServer server;
    HttpClient http(HttpClient::Options{});
    for (const Row& row : rows) {
        HttpRequest r = request(row.method, server.url(), row.body);
        if (row.probe) r.headers.push_back({"X-Probe", *row.probe});
        r.own_connection = row.own_connection;
        auto answer = http.send(r);
        ASSERT_TRUE(answer) << row.method << ": " << answer.error().full();
        EXPECT_EQ(answer->status, 200) << row.method;
    }
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, rows[i].method);
        EXPECT_EQ(seen[i].body, rows[i].body.value_or(""));
        EXPECT_EQ(seen[i].probe, rows[i].probe.value_or(""));
    }
    // The one own-connection request came on a connection of its own;
    // every other request shared the first one's.
    EXPECT_EQ(server.ports().size(), 2u);
    EXPECT_EQ(seen[3].port, seen[0].port);
    EXPECT_NE(seen[2].port, seen[0].port);
}

TEST(HttpClientConnections, OwnConnectionStandsApartAndTheSharedOneIsUsedAgainAfterIt) {
    PortServer server;
    HttpClient http(HttpClient::Options{});
    ASSERT_TRUE(http.send(request("GET", server.url())));
    HttpRequest upload = request("PATCH", server.url(), "content");
    upload.own_connection = true;
    ASSERT_TRUE(http.send(upload));
    ASSERT_TRUE(http.send(upload));
    ASSERT_TRUE(http.send(request("GET", server.url())));

    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].port, seen[0].port) << "the kept connection was not used again";
    EXPECT_EQ(server.ports().size(), 3u) << "each own-connection request needs a new connection";
}

TEST(HttpClientConnections, RequestsFromSeveralThreadsAtOnceAllArrive) {
    PortServer server;
    HttpClient http(HttpClient::Options{});
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> ok(kThreads, 0);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < kEach; ++n) {
                auto answer = http.send(request(n % 2 ? "POST" : "GET", server.url(), "x"));
                if (answer && answer->status == 200) ++ok[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(ok[i], kEach) << "thread " << i;
    EXPECT_EQ(server.seen().size(), static_cast<std::size_t>(kThreads * kEach));
    // Never more connections than requests in flight at once.
    EXPECT_LE(server.ports().size(), static_cast<std::size_t>(kThreads));
}

// A request that fails (the time limit passes, the server drops the
// connection or cuts the body off) is followed by one that gets its whole answer.
TEST(HttpClientConnections, FailedRequestDoesNotSpoilTheNext) {
    struct Row {
        const char* name;
        Fault fault;
        std::chrono::milliseconds timeout;
    };
    const std::vector<Row> rows = {
        {"time limit", Fault::on("GET", "/drive/v3/about").delayed(3s), 300ms},
        // libcurl sends once more by itself when a kept connection turns
        // out dead, so the drop must hit both.
        {"dropped connection", Fault::on("GET", "/drive/v3/about").dropped().repeat(2), 20s},
        {"body cut off", Fault::on("GET", "/drive/v3/about").truncated(), 20s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DriveEmulator emu;
        emu.set_require_auth(false);
        HttpClient http(HttpClient::Options{});
        const std::string url = emu.base_url() + "/drive/v3/about?fields=user";
        ASSERT_TRUE(http.send(request("GET", url)));  // a connection to fail on

        emu.push_fault(row.fault);
        HttpRequest failing = request("GET", url);
        failing.timeout = row.timeout;
        auto failed = http.send(failing);
        EXPECT_TRUE(!failed || failed->body_error) << "the fault did not fail the request";

        auto next = http.send(request("GET", url));
        ASSERT_TRUE(next) << next.error().full();
        EXPECT_EQ(next->status, 200);
        EXPECT_NE(next->body.find("\"user\""), std::string::npos) << next->body;
        EXPECT_FALSE(next->body_error);
    }
}

}  // namespace
}  // namespace velmora::sync::google_drive
