// The update service's reply and what the About window is told about it.
#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::update {

// The maker's web site, which also answers the update check.
inline constexpr std::string_view kMakerHost = "www.velmora.app";
// The app id sent to the update service and used in the download page.
inline constexpr std::string_view kAppId = "velmora";

struct UpdateInfo {
    std::string latest_version;  // as the service sent it
    std::string page_url;        // the download page
    std::string release_notes;   // possibly empty
    bool newer = false;          // latest_version > running version
};

// "https://" + the maker's host + "/software/velmora".
std::string default_page_url();

// Reads the service's JSON reply. A reply whose "ok" is not the boolean true
// fails with its "message" (else "error") text, or "unknown error"; a body
// that is not JSON fails with the JSON reader's text.
Result<UpdateInfo> parse(std::string_view body, std::string_view running_version);

}  // namespace velmora::update
