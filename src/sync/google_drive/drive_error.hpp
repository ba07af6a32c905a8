// The error of every failed Drive call: a kind with a stable numeric tag
// (the sync engine keeps the tag when it wraps the error) and the English
// text the user sees through the sync messages.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "utils/expected.hpp"

namespace velmora::sync::google_drive::client {

class DriveError {
public:
    enum class Kind : std::uint16_t {
        Network = 0,           // text: no status arrived, or a 2xx body could not be read
        Auth = 1,              // text: a second 401, or the token endpoint refused
        RateLimited = 2,       // text: 429, or 403 with a rate-limit reason
        Server = 3,            // status, text: 500-599
        NotFound = 4,          // 404
        AlreadyExists = 5,     // 409
        Forbidden = 6,         // text: 403 without a rate-limit reason
        PageTokenExpired = 7,  // 410, or 400 naming the page token
        Api = 8,               // status, text: any other non-2xx status
        Other = 9,             // text: unexpected answers and local limits
    };

    static DriveError network(std::string text) { return {Kind::Network, 0, std::move(text)}; }
    static DriveError auth(std::string text) { return {Kind::Auth, 0, std::move(text)}; }
    static DriveError rate_limited(std::string text) { return {Kind::RateLimited, 0, std::move(text)}; }
    static DriveError server(std::uint16_t status, std::string text) { return {Kind::Server, status, std::move(text)}; }
    static DriveError not_found() { return {Kind::NotFound, 0, {}}; }
    static DriveError already_exists() { return {Kind::AlreadyExists, 0, {}}; }
    static DriveError forbidden(std::string text) { return {Kind::Forbidden, 0, std::move(text)}; }
    static DriveError page_token_expired() { return {Kind::PageTokenExpired, 0, {}}; }
    static DriveError api(std::uint16_t status, std::string text) { return {Kind::Api, status, std::move(text)}; }
    static DriveError other(std::string text) { return {Kind::Other, 0, std::move(text)}; }

    Kind kind() const { return kind_; }
    std::uint16_t tag() const { return static_cast<std::uint16_t>(kind_); }
    // The HTTP status of Server and Api; 0 for the other kinds.
    std::uint16_t status() const { return status_; }
    // The payload text; empty for NotFound, AlreadyExists, PageTokenExpired.
    const std::string& text() const { return text_; }

    // The English display text, e.g. "Google Drive server error 503: backend".
    std::string display() const;

    bool operator==(const DriveError&) const = default;

private:
    DriveError(Kind k, std::uint16_t status, std::string text) : kind_(k), status_(status), text_(std::move(text)) {}

    Kind kind_;
    std::uint16_t status_;
    std::string text_;
};

// The tag and the display text (tests and diagnostics).
inline std::ostream& operator<<(std::ostream& os, const DriveError& e) {
    return os << "DriveError(" << e.tag() << ", " << e.display() << ")";
}

template <class T>
using DriveResult = utils::Expected<T, DriveError>;

}  // namespace velmora::sync::google_drive::client
