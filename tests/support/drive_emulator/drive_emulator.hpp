// A Google Drive v3 and Google OAuth 2.0 stand-in for tests, served over
// plain HTTP on a free port of 127.0.0.1 (cpp-httplib).
//
// It keeps one account's Drive in memory: files and folders with ids,
// versions, MD5 checksums, app properties, the trash and the change feed.
// It answers the requests that the program sends, in the shapes Google
// documents (JSON resources, field masks, error bodies):
//
//   GET    /drive/v3/files                   files.list (q, pageSize, pageToken, fields)
//   POST   /drive/v3/files                   files.create, metadata only
//   GET    /drive/v3/files/generateIds       files.generateIds
//   GET    /drive/v3/files/{id}              files.get (alt=media downloads)
//   PATCH  /drive/v3/files/{id}              files.update (name, trashed, appProperties,
//                                            addParents/removeParents)
//   DELETE /drive/v3/files/{id}              files.delete (for permanent deletions)
//   POST   /upload/drive/v3/files            multipart (or media) upload, or the start of
//                                            a resumable session (uploadType=resumable)
//   PATCH  /upload/drive/v3/files/{id}       the same for new content of a file
//   PUT    <session address>                 content of a resumable session, whole or
//                                            from an offset (Content-Range "bytes a-b/N");
//                                            "bytes */N" asks what the session holds
//                                            (308 Resume Incomplete with Range)
//   GET    /drive/v3/about                   about.get (fields required)
//   GET    /drive/v3/changes/startPageToken  changes.getStartPageToken
//   GET    /drive/v3/changes                 changes.list (paging, expired tokens)
//   GET    /o/oauth2/v2/auth                 authorization endpoint: 302 to the
//                                            loopback redirect_uri with code and state
//   POST   /token                            token endpoint: authorization_code (PKCE
//                                            S256, redirect_uri check) and refresh_token
//   POST   /revoke                           revocation endpoint
//
// It is as strict as Google where a kinder stand-in would hide a fault:
// an app property over 124 bytes of key and value is refused, a multipart
// body whose boundary occurs inside a part is refused, a multipart or
// media upload of more than 5,000,000 bytes of content is refused (413), the token endpoint
// wants a client secret, and a token of the per-file scope (drive.file)
// sees only the items that its own OAuth client made: nothing made in
// Drive's web page (see add_folder_outside_app), nothing another client
// made in the same account (see OAuthSettings::other_clients).
//
// Drive requests need "Authorization: Bearer <access token>" with a token
// issued by this emulator (set_require_auth(false) lifts that).
//
// Tests script faults per request (status, Retry-After, delay, dropped
// connection, a request carried out whose answer is lost, malformed or duplicate-key JSON, truncated bodies) and read
// the log of every request received.
//
// Typical use:
//   velmora::testing::DriveEmulator emu;            // started on construction
//   auto token = emu.issue_access_token();
//   auto folder = emu.add_folder("Velmora", emu.root_id());
//   ... point the client at emu.base_url() ...
//   emu.push_fault(Fault::on("GET", "/drive/v3/files").status_code(503).repeat(2));
//   EXPECT_EQ(emu.requests().size(), 2u);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

inline constexpr const char* kFolderMime = "application/vnd.google-apps.folder";

// One Drive item as the emulator holds it.
struct EmuFile {
    std::string id;
    std::string name;
    std::string mime_type;
    std::vector<std::string> parents;
    bool trashed = false;  // explicitly trashed (a trashed ancestor also hides it)
    std::string content;   // bytes of a file; empty for folders
    std::int64_t version = 1;
    std::string created_time;   // RFC 3339 with milliseconds, "Z"
    std::string modified_time;
    std::map<std::string, std::string> app_properties;
    // Made through the API (or by a test as another device of the program
    // would); false for items made in Drive's web page, which a token of
    // the per-file scope does not see.
    bool made_by_app = true;
    // The OAuth client whose token made it; "" stands for the emulator's
    // main client (OAuthSettings::client_id), which the test helpers act as.
    // Under the per-file scope only tokens of that same client see it.
    std::string client;

    bool is_folder() const { return mime_type == kFolderMime; }
    std::string md5() const;  // lower-case hex of content
};

// One request as received.
struct LoggedRequest {
    std::string method;
    std::string path;       // decoded path, no query
    std::string raw_query;  // the query exactly as sent, without "?"
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::multimap<std::string, std::string> headers;         // as httplib reports them
    std::string body;
    int status = 0;         // status answered (0 when the connection was dropped)

    std::optional<std::string> param(const std::string& key) const;  // first value
    std::string header(const std::string& key) const;                // "" when absent
    // The form fields of an application/x-www-form-urlencoded body, in order.
    std::vector<std::pair<std::string, std::string>> form() const;
};

// What to do with the next request(s) that match. Matching is on the
// method (empty: any) and on the start of the decoded path (empty: any).
struct Fault {
    enum class Json {
        Unchanged,     // the answer's body as produced
        Malformed,     // a body that is not JSON at all
        DuplicateKey,  // the answer's first top-level member written twice
    };

    std::string method;
    std::string path_prefix;
    int times = 1;                        // how many matching requests it hits
    int status = 0;                       // non-zero: answer this status and do nothing else
    std::optional<std::string> body;      // the body sent with `status` (default: Google's
                                          // error body for the status)
    std::string content_type = "application/json; charset=UTF-8";
    std::optional<std::string> retry_after;  // Retry-After header value
    std::chrono::milliseconds delay{0};      // wait before answering
    bool drop_connection = false;            // close the connection without any answer
    bool lose_answer = false;                // carry the request out, then close without answering
    // An upload session's PUT that breaks off: only this many bytes of its
    // body reach the session, then the connection closes without an answer.
    // Requests without a body (the question what arrived) pass it by.
    std::optional<std::size_t> keep_bytes;
    bool truncate_body = false;              // announce the full length, send half, close
    bool omit_length = false;                // stream the body chunked, without Content-Length
    bool alter_content = false;              // an upload stored with other bytes than were sent
    Json json = Json::Unchanged;             // for answers that run normally (status == 0)

    // Chainable set-up: Fault::on("GET", "/drive/v3/files").status_code(503).retry_after_value("7")
    static Fault on(std::string method = "", std::string path_prefix = "") {
        Fault f;
        f.method = std::move(method);
        f.path_prefix = std::move(path_prefix);
        return f;
    }
    Fault& status_code(int s, std::optional<std::string> b = std::nullopt) { status = s; body = std::move(b); return *this; }
    Fault& retry_after_value(std::string v) { retry_after = std::move(v); return *this; }
    Fault& delayed(std::chrono::milliseconds d) { delay = d; return *this; }
    Fault& dropped() { drop_connection = true; return *this; }
    Fault& answer_lost() { lose_answer = true; return *this; }
    Fault& cut_after(std::size_t bytes) { keep_bytes = bytes; return *this; }
    Fault& truncated() { truncate_body = true; return *this; }
    Fault& without_length() { omit_length = true; return *this; }
    Fault& content_altered() { alter_content = true; return *this; }
    Fault& json_fault(Json j) { json = j; return *this; }
    Fault& repeat(int n) { times = n; return *this; }
};

// A seeded random share of the Drive requests fails, each in one of the
// ways real Drive fails: 429 with Retry-After, 500, 503, a dropped
// connection, or a request carried out whose answer is lost. Scripted
// faults come first; OAuth requests are never hit.
struct FaultStorm {
    std::uint64_t seed = 1;
    double rate = 0.2;  // share of Drive requests that fail
};

// The OAuth client and consent behaviour.
struct OAuthSettings {
    std::string client_id = "emulator-client.apps.googleusercontent.com";
    std::optional<std::string> client_secret;        // required by /token when set
    // Further OAuth clients (id to secret) that may sign in to the same
    // account; each one's refresh and access tokens are its own.
    std::map<std::string, std::string> other_clients;
    std::uint64_t access_token_lifetime = 3599;      // "expires_in"
    bool deny = false;                               // consent refused: error=access_denied
    bool issue_refresh_token = true;                 // code exchange answers a refresh token
    bool rotate_refresh_token = false;               // refresh answers a new refresh token
    std::optional<std::string> granted_scope;        // default: the requested scope
    std::optional<std::string> state_override;       // redirect carries this state instead
    std::string email = "user@example.com";
    std::string display_name = "Emulated User";
};

class DriveEmulator {
public:
    // Binds 127.0.0.1 on a free port and serves on a background thread.
    DriveEmulator();
    ~DriveEmulator();
    DriveEmulator(const DriveEmulator&) = delete;
    DriveEmulator& operator=(const DriveEmulator&) = delete;

    void stop();  // idempotent; the destructor calls it

    int port() const;
    std::string base_url() const;     // "http://127.0.0.1:PORT", the Drive API base
    std::string auth_url() const;     // base_url() + "/o/oauth2/v2/auth"
    std::string token_url() const;    // base_url() + "/token"
    std::string revoke_url() const;   // base_url() + "/revoke"

    // ---- OAuth ----
    void set_oauth(OAuthSettings settings);
    OAuthSettings oauth() const;
    // A valid refresh token as if granted earlier (for `scope`) to `client`
    // ("": the main client).
    std::string issue_refresh_token(const std::string& scope = "https://www.googleapis.com/auth/drive.file",
                                    const std::string& client = "");
    // A valid access token of `lifetime` seconds for `scope`, of `client`.
    std::string issue_access_token(std::uint64_t lifetime = 3599,
                                   const std::string& scope = "https://www.googleapis.com/auth/drive.file",
                                   const std::string& client = "");
    void expire_access_tokens();      // every access token issued so far answers 401
    bool refresh_token_valid(const std::string& token) const;
    bool access_token_valid(const std::string& token) const;
    void set_require_auth(bool on);   // default true

    // ---- Drive state ----
    std::string root_id() const;      // the id that "root" stands for
    std::string add_folder(const std::string& name, const std::string& parent,
                           std::map<std::string, std::string> app_properties = {});
    std::string add_file(const std::string& name, const std::string& parent, const std::string& content,
                         std::map<std::string, std::string> app_properties = {},
                         const std::string& mime_type = "text/plain");
    void set_content(const std::string& id, const std::string& content);  // as another device would
    void rename(const std::string& id, const std::string& name);
    void move(const std::string& id, const std::string& new_parent);  // "": no parent at all
    void set_trashed(const std::string& id, bool trashed);
    // A folder made in Drive's web page: invisible to tokens of the
    // per-file scope, as everything Drive hides from them answers 404.
    std::string add_folder_outside_app(const std::string& name, const std::string& parent);
    void delete_forever(const std::string& id);  // "removed" change, item gone
    std::optional<EmuFile> file(const std::string& id) const;
    std::vector<EmuFile> files() const;          // every item, in creation order
    // The first live (not deleted) item named `name` under `parent`.
    std::optional<EmuFile> find(const std::string& parent, const std::string& name) const;

    void set_max_page_size(int n);               // caps pageSize of listings and changes
    std::string current_page_token() const;      // what changes.getStartPageToken answers now
    // Every change token handed out so far stops working.
    void expire_page_tokens();
    // How an expired or unknown change token is answered: 410, or 400 as
    // Google words it ("Invalid Value", the parameter named only as the
    // error item's location "pageToken").
    void set_expired_token_status(int status);

    // ---- Faults and log ----
    void push_fault(Fault fault);
    void clear_faults();
    void set_fault_storm(std::optional<FaultStorm> storm);  // none: calm again
    std::size_t storm_faults() const;  // requests the storm has hit so far
    std::vector<LoggedRequest> requests() const;
    void clear_requests();
    // Requests with this method whose decoded path equals `path`.
    std::size_t count(const std::string& method, const std::string& path) const;
    // Resumable sessions started so far.
    std::size_t upload_sessions() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Google's JSON error body for a status:
// {"error":{"code":..,"message":..,"errors":[{"message":..,"domain":"global","reason":..}],"status":..}}
std::string google_error_body(int code, const std::string& message, const std::string& reason);

// SHA-256 of a PKCE verifier, base64url without padding (the S256 challenge).
std::string pkce_challenge(const std::string& verifier);

}  // namespace velmora::testing
