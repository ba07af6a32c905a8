/*
 * Turns a DriveError into the English text users see, with the wording chosen by kind: only Server
 * and Api print the HTTP status, and NotFound, AlreadyExists and PageTokenExpired return fixed
 * words.
 */
#include "sync/google_drive/drive_error.hpp"

#include <fmt/format.h>

namespace velmora::sync::google_drive::client {

std::string DriveError::display() const {
    switch (kind_) {
        case Kind::Network: return fmt::format("network unavailable: {}", text_);
        case Kind::Auth: return fmt::format("authentication required: {}", text_);
        case Kind::RateLimited: return fmt::format("rate limited by Google Drive: {}", text_);
        case Kind::Server: return fmt::format("Google Drive server error {}: {}", status_, text_);
        case Kind::NotFound: return "not found";
        case Kind::AlreadyExists: return "already exists";
        case Kind::Forbidden: return fmt::format("forbidden: {}", text_);
        case Kind::PageTokenExpired: return "change token expired";
        case Kind::Api: return fmt::format("Google Drive API error {}: {}", status_, text_);
        case Kind::Other: return text_;
    }
    // Each enumerator returns inside the switch, so only a value outside the enumeration gets
    // here.
    return text_;
}

}  // namespace velmora::sync::google_drive::client
