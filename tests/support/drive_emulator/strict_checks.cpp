// Where Google refuses what a kinder stand-in would accept: the size of one
// app property, a multipart boundary that also occurs inside a part,
// content too large for a single-request upload, a
// token request without the client secret, and the per-file scope, under
// which Drive shows an OAuth client only the items that it made itself.
#include "support/drive_emulator/emulator_impl.hpp"

namespace velmora::testing {

namespace {

constexpr const char* kFullDriveScope = "https://www.googleapis.com/auth/drive";
constexpr std::size_t kAppPropertyMaxBytes = 124;

bool scope_lists(const std::string& scopes, const std::string& wanted) {
    std::size_t start = 0;
    while (start <= scopes.size()) {
        std::size_t end = scopes.find(' ', start);
        if (end == std::string::npos) end = scopes.size();
        if (scopes.compare(start, end - start, wanted) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<Answer> app_property_error(const std::string& key, const std::string& value) {
    if (key.size() + value.size() <= kAppPropertyMaxBytes) return std::nullopt;
    return Answer::error(400,
                         "The size of the property (key + value) exceeds the maximum of " +
                             std::to_string(kAppPropertyMaxBytes) + " bytes: " + key,
                         "invalidProperty");
}

bool boundary_only_delimits(const std::string& body, const std::string& boundary) {
    // The opening delimiter, the one between the parts and the closing one.
    constexpr std::size_t kDelimiters = 3;
    std::size_t seen = 0;
    for (std::size_t at = body.find(boundary); at != std::string::npos; at = body.find(boundary, at + 1)) ++seen;
    return seen == kDelimiters;
}

std::optional<Answer> single_request_too_large(std::size_t content_bytes) {
    constexpr std::size_t kSingleRequestMaxBytes = 5'000'000;
    if (content_bytes <= kSingleRequestMaxBytes) return std::nullopt;
    Answer a;
    a.status = 413;
    a.content_type = "text/html; charset=UTF-8";
    a.body = "<HTML><HEAD><TITLE>Request Entity Too Large</TITLE></HEAD><BODY><H1>Request Entity Too Large</H1>"
             "<H2>Error 413</H2></BODY></HTML>";
    return a;
}

std::optional<Answer> missing_secret_error(const std::optional<std::string>& secret) {
    if (secret && !secret->empty()) return std::nullopt;
    return Answer::json(400, {{"error", "invalid_request"}, {"error_description", "client_secret is missing."}});
}

bool DriveEmulator::Impl::visible(const EmuFile& f) const {
    if (f.id == root || scope_lists(call_scope, kFullDriveScope)) return true;
    return f.made_by_app && f.client == call_client;
}

bool DriveEmulator::Impl::visible_id(const std::string& id) const {
    auto it = items.find(id);
    return it != items.end() && visible(it->second);
}

std::string DriveEmulator::add_folder_outside_app(const std::string& name, const std::string& parent) {
    std::string id = add_folder(name, parent);
    std::lock_guard lock(impl_->mu);
    impl_->items.at(id).made_by_app = false;
    return id;
}

}  // namespace velmora::testing
