// The error of every sync engine operation: a Drive error (tags 0 to 9,
// the Drive error's own tags), the large-deletion stop (tag 10) or a local
// failure with its final text (tag 11).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "sync/google_drive/drive_error.hpp"
#include "utils/expected.hpp"
#include "utils/result.hpp"

namespace velmora::sync::engine {

using google_drive::client::DriveError;

class SyncError {
public:
    static constexpr std::uint16_t kLargeDeletionTag = 10;
    static constexpr std::uint16_t kLocalTag = 11;

    struct LargeDeletion {
        std::uint64_t would_delete = 0;
        std::uint64_t total = 0;
        bool operator==(const LargeDeletion&) const = default;
    };

    // A Drive error keeps its tag and payload.
    SyncError(DriveError drive) : v_(std::move(drive)) {}

    static SyncError large_deletion(std::uint64_t would_delete, std::uint64_t total) {
        return SyncError(Payload(LargeDeletion{would_delete, total}));
    }
    static SyncError local(std::string text) { return SyncError(Payload(std::move(text))); }
    // A general error: its whole chain, outermost first, joined by ": ".
    static SyncError from(const Error& error) { return local(error.full()); }
    // A transaction that could not begin or commit.
    static SyncError from_sqlite(const Error& error);

    std::uint16_t tag() const;
    bool is_drive() const { return v_.index() == 0; }
    // A Drive error of this kind.
    bool is_drive(DriveError::Kind kind) const { return is_drive() && drive().kind() == kind; }
    bool is_large_deletion() const { return v_.index() == 1; }
    bool is_local() const { return v_.index() == 2; }
    // Only for the matching kind.
    const DriveError& drive() const { return std::get<0>(v_); }
    const LargeDeletion& deletion() const { return std::get<1>(v_); }
    const std::string& local_text() const { return std::get<2>(v_); }

    bool operator==(const SyncError&) const = default;

private:
    using Payload = std::variant<DriveError, LargeDeletion, std::string>;
    explicit SyncError(Payload p) : v_(std::move(p)) {}
    Payload v_;
};

// Tests and diagnostics.
std::ostream& operator<<(std::ostream& os, const SyncError& e);

template <class T>
using SyncResult = utils::Expected<T, SyncError>;
using SyncStatus = utils::Expected<void, SyncError>;

}  // namespace velmora::sync::engine
