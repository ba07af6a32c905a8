// One request to the loopback listener, as it arrives: bytes are taken in
// until the end of the header (an empty line), the peer's end of sending,
// or the size cap. Only the request line is ever looked at.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace velmora::sync::google_drive::auth {

// The most a request header may take, request line included.
inline constexpr std::size_t kRequestHeaderCap = 64 * 1024;

class LoopbackRequest {
public:
    enum class Progress {
        NeedMore,  // the header has not ended yet
        Complete,  // the header has ended, or the peer stopped sending
        TooLarge,  // the cap was reached before the header ended
    };

    // Takes the next bytes read from the connection; an empty piece means
    // that the peer stopped sending.
    Progress take(std::string_view piece);
    // Where the request stands without new bytes.
    Progress progress() const { return progress_; }
    bool empty() const { return received_.empty(); }
    // Whether the whole request line (up to its line feed) has come.
    bool has_request_line() const;

    // The query of the request target (the second word of the request
    // line), decoded as a form: a later pair replaces an earlier one with
    // the same name, and text that is not UTF-8 is made valid. Empty when
    // the target has no query.
    std::map<std::string, std::string> query() const;

private:
    std::string received_;
    Progress progress_ = Progress::NeedMore;
};

}  // namespace velmora::sync::google_drive::auth
