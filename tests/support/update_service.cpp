/*
 * Runs an HTTP or HTTPS server on a loopback port inside the test process. The constructor
 * prepares the certificate if needed, registers the route, binds, starts the listening thread and
 * returns once the server runs. The handler records each request and answers with the current
 * reply; mutex_ guards both, because the test reads and sets them from another thread.
 */
#include "update_service.hpp"

#include <fstream>
#include <random>
#include <stdexcept>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velmora::test {

namespace {

// Two owning pointers without a destructor: whoever receives the pair frees both.
struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// A P-256 key and a one-day self-signed certificate for IP 127.0.0.1.
KeyAndCert make_loopback_certificate() {
    KeyAndCert kc;
    kc.key = EVP_EC_gen("P-256");
    if (!kc.key) throw std::runtime_error("EC key generation failed");
    kc.cert = X509_new();
    // The version field counts from zero, so 2 means X.509 version 3, which extensions need.
    X509_set_version(kc.cert, 2);
    // The mask clears the top bit, so the serial number is never negative.
    ASN1_INTEGER_set(X509_get_serialNumber(kc.cert), static_cast<long>(std::random_device{}() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(kc.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(kc.cert), 86400);
    X509_set_pubkey(kc.cert, kc.key);
    X509_NAME* name = X509_get_subject_name(kc.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(kc.cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is named as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&ctx, kc.cert, kc.cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(kc.cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    if (X509_sign(kc.cert, kc.key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing failed");
    return kc;
}

std::filesystem::path unique_pem_path() {
    std::random_device rd;
    return std::filesystem::temp_directory_path() /
           ("velm-update-ca-" + std::to_string(rd()) + std::to_string(rd()) + ".pem");
}

}  // namespace

UpdateServiceStandIn::UpdateServiceStandIn(bool tls) : tls_(tls) {
    if (tls) {
        KeyAndCert kc = make_loopback_certificate();
        ca_file_ = unique_pem_path();
        FILE* f = std::fopen(ca_file_.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + ca_file_.string());
        PEM_write_X509(f, kc.cert);
        std::fclose(f);
        server_ = std::make_unique<httplib::SSLServer>(kc.cert, kc.key);
        X509_free(kc.cert);
        EVP_PKEY_free(kc.key);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->Get("/software/api.php", [this](const httplib::Request& req, httplib::Response& res) {
        Reply reply;
        {
            std::unique_lock lock(mutex_);
            seen_.push_back({req.target, req.get_header_value("User-Agent")});
            // Copied under the lock, so a set_reply() during the delay affects later requests and
            // not this one.
            reply = reply_;
            if (reply.delay.count() > 0) {
                // The wait releases the mutex, so other requests and set_reply() can go on
                // meanwhile, and it ends early once stopping_ is set.
                stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
            }
        }
        res.status = reply.status;
        if (!reply.location.empty()) res.set_header("Location", reply.location);
        res.set_content(reply.body, "application/json");
    });
    // Binding before the thread starts means port_ is final before anyone can ask for base_url().
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the update stand-in");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; !server_->is_running(); ++i) {
        // With a sleep of 1 ms a round, this gives up after ten seconds or a little more.
        if (i > 10000) throw std::runtime_error("the update stand-in did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

UpdateServiceStandIn::~UpdateServiceStandIn() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so a handler cannot miss it between testing stopping_ and going to
        // sleep. Without the wake-up, shutting down could have to sit out a reply's whole delay.
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    if (!ca_file_.empty()) {
        std::error_code ec;
        std::filesystem::remove(ca_file_, ec);
    }
}

void UpdateServiceStandIn::set_reply(Reply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::string UpdateServiceStandIn::base_url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<UpdateServiceStandIn::Seen> UpdateServiceStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

}  // namespace velmora::test
