// What the sync worker publishes for the window: one record behind one
// mutex, shared between the application (which reads it every frame) and
// the worker thread (its only writer, which asks for a repaint after each
// change).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/enums.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/sync_log.hpp"

namespace velmora::sync::status {

enum class SyncState : std::uint8_t {
    LocalOnly = 0,
    SigningIn = 1,
    Connected = 2,
    Syncing = 3,
    Synced = 4,
    Offline = 5,
    Paused = 6,
    Conflict = 7,
    AuthRequired = 8,
    Error = 9,
    NeedsConfirmation = 10,
};

// The state's label in a language (the interface texts Sync*).
std::string_view label(SyncState state, config::Language lang);

struct SyncStatus {
    // A large deletion waiting for consent: (would delete, total).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> confirm_deletion;
    std::vector<database::ConflictRecord> conflicts;  // open rows, newest first
    std::vector<database::LogRow> log;                // newest 100 rows, newest first
    std::optional<std::string> account;
    std::optional<std::string> last_sync;
    std::optional<std::string> message;
    std::uint64_t pending = 0;
    std::uint64_t change_counter = 0;
    bool oauth_configured = false;
    // The OAuth client ID this device signs in with ("" when none is
    // configured); never its secret.
    std::string oauth_client_id;
    bool keyring_available = false;
    SyncState state = SyncState::LocalOnly;
};

// The shared record: lock only to copy or change fields, never while
// drawing, reading the database or calling back.
class SharedStatus {
public:
    SyncStatus snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return f(static_cast<const SyncStatus&>(value_));
    }
    template <class F>
    void write(F&& f) {
        std::lock_guard lock(mutex_);
        f(value_);
    }

private:
    mutable std::mutex mutex_;
    SyncStatus value_;
};

using SharedStatusPtr = std::shared_ptr<SharedStatus>;

}  // namespace velmora::sync::status
