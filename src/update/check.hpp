// Asking the maker's update service whether a newer version exists.
//
// The request goes out once, over HTTPS with the certificate and host name
// checked; redirections are followed only to HTTPS addresses. Plain HTTP is
// accepted only for a loopback address (a local stand-in of the service).
#pragma once

#include <chrono>
#include <string>

#include "update/reply.hpp"
#include "utils/result.hpp"

namespace velmora::update {

// The platform name sent with the check.
inline constexpr std::string_view kPlatform = "linux";

// Where the update service answers and how long one check may take.
struct Endpoint {
    std::string base_url;  // scheme and host (and port), no path
    std::chrono::milliseconds timeout{std::chrono::seconds(15)};
    std::string ca_file;   // extra trusted certificates (PEM); empty: system store only
};

// The maker's update service: https://<maker host>, 15 s time-out.
Endpoint maker_endpoint();

// The full request address: base + "/software/api.php?action=check_update
// &app=velmora&platform=linux&version=<running version>".
std::string request_url(const Endpoint& endpoint);

// One GET to the service, then `parse` of the body. Every failure (refused
// or timed-out connection, certificate problem, HTTP status 400-599, a reply
// that is not the expected record) is one error whose text is shown as is.
// Blocks the calling thread; meant for a background job.
Result<UpdateInfo> fetch_latest(const Endpoint& endpoint);

// `fetch_latest` against the maker's service.
Result<UpdateInfo> check();

}  // namespace velmora::update
