// A loopback stand-in for the maker's update service: answers
// GET /software/api.php with whatever reply the test sets (a JSON body, an
// error status, a redirection, a slow answer), over plain HTTP or over TLS
// with a self-signed certificate for 127.0.0.1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace velmora::test {

class UpdateServiceStandIn {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;  // sent as Location when not empty
        std::chrono::milliseconds delay{0};

        static Reply json(std::string body, int status = 200) { return Reply{status, std::move(body), {}, {}}; }
        static Reply redirect(std::string location) { return Reply{302, {}, std::move(location), {}}; }
        static Reply slow(std::string body, std::chrono::milliseconds delay) {
            return Reply{200, std::move(body), {}, delay};
        }
    };
    struct Seen {
        std::string target;      // path and query as sent
        std::string user_agent;
    };

    // With `tls` the service speaks HTTPS with a fresh self-signed
    // certificate; `ca_file()` names a PEM file that trusts it.
    explicit UpdateServiceStandIn(bool tls = false);
    ~UpdateServiceStandIn();
    UpdateServiceStandIn(const UpdateServiceStandIn&) = delete;
    UpdateServiceStandIn& operator=(const UpdateServiceStandIn&) = delete;

    void set_reply(Reply reply);
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    std::string base_url() const;
    int port() const { return port_; }
    std::string ca_file() const { return ca_file_.string(); }
    std::vector<Seen> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::filesystem::path ca_file_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    Reply reply_;
    std::vector<Seen> seen_;
};

}  // namespace velmora::test
