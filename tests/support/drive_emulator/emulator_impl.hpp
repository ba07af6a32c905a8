// Internals of DriveEmulator shared by its source files.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/drive_emulator/drive_emulator.hpp"

namespace velmora::testing {

// An answer before faults are applied.
struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=UTF-8";
    std::vector<std::pair<std::string, std::string>> headers;

    static Answer json(int status, const nlohmann::json& value);
    static Answer error(int code, const std::string& message, const std::string& reason);
};

// One parsed request as the handlers see it.
struct Call {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    const httplib::Request* req = nullptr;

    std::optional<std::string> param(const std::string& key) const;
};

struct DriveEmulator::Impl {
    mutable std::mutex mu;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    bool stopped = false;

    // OAuth state.
    OAuthSettings oauth;
    struct CodeGrant {
        std::string client_id, redirect_uri, challenge, scope;
        bool used = false;
    };
    std::map<std::string, CodeGrant> codes;
    struct RefreshGrant {
        std::string scope;
        bool revoked = false;
        std::string client;  // "" for the main client
    };
    std::map<std::string, RefreshGrant> refresh_tokens;
    struct AccessGrant {
        std::chrono::steady_clock::time_point expires;
        std::string refresh_token;  // the grant it came from ("" when issued directly)
        bool revoked = false;
        std::string scope;
        std::string client;  // "" for the main client
    };
    std::map<std::string, AccessGrant> access_tokens;
    bool require_auth = true;
    // The scope and OAuth client of the access token of the request being
    // handled ("" for the main client).
    std::string call_scope;
    std::string call_client;
    // A client id as items and grants record it: the main client is "".
    std::string client_key(const std::string& client_id) const {
        return client_id == oauth.client_id ? std::string() : client_id;
    }

    // Drive state.
    std::string root;
    std::map<std::string, EmuFile> items;
    std::vector<std::string> order;          // creation order of ids
    std::set<std::string> generated_ids;     // handed out by generateIds, not yet used
    struct ChangeRec {
        std::int64_t seq;
        std::string file_id;
        bool removed;
        std::string time;
    };
    std::vector<ChangeRec> changes;
    std::int64_t next_seq = 1;
    std::int64_t min_valid_token = 1;
    int expired_token_status = 410;
    int max_page_size = 1000;

    // Faults and log.
    std::deque<Fault> faults;
    std::optional<FaultStorm> storm;
    std::mt19937_64 storm_rng;
    std::size_t storm_hits = 0;
    bool alter_next_upload = false;  // set while a content_altered fault is served
    std::optional<std::size_t> cut_upload_at;  // set while a cut_after fault is served

    // Resumable upload sessions by their upload_id.
    struct UploadSession {
        std::string method;   // POST: a new file; PATCH: new content of `file_id`
        std::string file_id;
        nlohmann::json metadata;
        std::string content_type;
        std::optional<std::uint64_t> length;  // X-Upload-Content-Length, when announced
        std::string received;
        std::optional<std::string> finished;  // the file's id once the content is complete
    };
    std::map<std::string, UploadSession> sessions;
    std::vector<LoggedRequest> log;

    // Server plumbing (drive_emulator.cpp).
    void serve(const httplib::Request& req, httplib::Response& res);
    std::optional<Fault> take_fault(const std::string& method, const std::string& path, bool has_body);
    std::optional<Fault> storm_fault(const std::string& path);
    Answer dispatch(const Call& call);

    // Drive (drive_handlers.cpp); called with `mu` held.
    Answer drive(const Call& call);
    std::optional<Answer> check_bearer(const Call& call);
    nlohmann::json resource(const EmuFile& f) const;
    bool effectively_trashed(const EmuFile& f) const;
    void record_change(const std::string& id, bool removed);
    void record_subtree_change(const std::string& id);
    std::string new_id();
    std::string now_text() const;
    EmuFile& create_item(EmuFile f);
    // Resumable sessions (upload_sessions.cpp); `finish` carries out the
    // create or update once the content is complete.
    using Finish = std::function<Answer(const UploadSession&)>;
    Answer start_session(const Call& call, const std::string& file_id);
    Answer session_put(const Call& call, const Finish& finish);
    // Whether the request being handled may see the item (strict_checks.cpp).
    bool visible(const EmuFile& f) const;
    bool visible_id(const std::string& id) const;

    // OAuth (oauth_handlers.cpp); called with `mu` held.
    Answer authorize(const Call& call);
    Answer token(const Call& call);
    Answer revoke(const Call& call);
    std::string mint_access(std::uint64_t lifetime, const std::string& refresh_token, const std::string& scope,
                            const std::string& client);
    // The secret a client must send ("" when any non-empty one will do);
    // none for an unknown client.
    std::optional<std::string> known_client(const std::string& client_id) const;
};

// Helpers shared by the handlers.
std::vector<std::pair<std::string, std::string>> parse_form(const std::string& text);
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
std::string random_token(std::size_t n);

// Google's refusals that a kinder stand-in would skip (strict_checks.cpp).
std::optional<Answer> app_property_error(const std::string& key, const std::string& value);
bool boundary_only_delimits(const std::string& body, const std::string& boundary);
// Content too large for one multipart or media request (over 5,000,000 bytes).
std::optional<Answer> single_request_too_large(std::size_t content_bytes);
std::optional<Answer> missing_secret_error(const std::optional<std::string>& secret);

}  // namespace velmora::testing
