// One sync run as the worker sees it: the state while it runs, and
// afterwards the status, the sync log and the time of the next run.
#include <utility>

#include "sync/database/sync_log.hpp"
#include "sync/messages/messages.hpp"
#include "sync/engine/run_messages.hpp"
#include "sync/worker/worker.hpp"
#include "utils/heap.hpp"

namespace velmora::sync::worker {

namespace {

// What a failed run leaves behind, by the error's kind.
struct FailureOutcome {
    status::SyncState state;
    enum class Next { Retry, Interval, None } next;
};

FailureOutcome classify(const engine::SyncError& error) {
    using S = status::SyncState;
    using N = FailureOutcome::Next;
    using K = engine::DriveError::Kind;
    if (error.is_large_deletion()) return {S::NeedsConfirmation, N::None};
    if (!error.is_drive()) return {S::Error, N::Interval};
    switch (error.drive().kind()) {
        case K::Network: return {S::Offline, N::Retry};
        case K::Auth: return {S::AuthRequired, N::None};
        case K::RateLimited:
        case K::Server: return {S::Error, N::Retry};
        case K::NotFound:
        case K::AlreadyExists:
        case K::Forbidden:
        case K::PageTokenExpired:
        case K::Api:
        case K::Other: break;
    }
    return {S::Error, N::Interval};
}

}  // namespace

std::chrono::seconds retry_delay(std::uint32_t failures_before) {
    constexpr std::int64_t base = 30, ceiling = 600;
    std::int64_t delay = base << std::min<std::uint32_t>(failures_before, 5);
    return std::chrono::seconds(std::min(delay, ceiling));
}

void Worker::run_sync() {
    if (!engine || config.paused) return;
    // The run's scan, tables and plan are gone by the time this returns;
    // their pages go back to the system rather than waiting for the next run.
    const utils::ReleaseHeapOnExit release_after_run;
    update_status([](status::SyncStatus& s) { s.state = status::SyncState::Syncing; });
    const std::optional<engine::SyncError::LargeDeletion> allowed = std::exchange(allowed_deletion, std::nullopt);
    const auto lang = config.language;

    auto outcome = engine->sync(allowed);
    // An engine error while counting reads as nothing pending.
    auto pending_now = [&]() -> std::uint64_t {
        auto count = engine->pending_count();
        return count ? *count : 0;
    };

    if (outcome) {
        failures = 0;
        std::uint64_t pending = outcome->failed > 0 ? pending_now() : 0;
        status_sync_finished(pending, outcome->failed, lang, !outcome->changed.empty());
        refresh_db_status(true);
        bool open = status->read([](const status::SyncStatus& s) { return !s.conflicts.empty(); });
        status_sync_done(open);
        if (config.auto_sync) {
            auto due = now() + config.interval;
            if (!next_sync || due < *next_sync) next_sync = due;
        }
        return;
    }

    const auto& error = outcome.error();
    auto [state, next] = classify(error);
    // Being offline is shown in the status alone, not logged on every retry.
    if (!error.is_drive(engine::DriveError::Kind::Network) && db)
        database::log(*db, database::LogLevel::Error, messages::Msg::sync_error(lang, error));
    std::optional<std::pair<std::uint64_t, std::uint64_t>> confirmation;
    if (error.is_large_deletion()) confirmation = std::make_pair(error.deletion().would_delete, error.deletion().total);
    status_sync_failed(state, pending_now(), confirmation, lang, error);
    refresh_db_status(true);
    if (next == FailureOutcome::Next::None || !config.auto_sync) return;
    auto delay = next == FailureOutcome::Next::Retry ? retry_delay(failures)
                                                      : config.interval;
    ++failures;
    next_sync = now() + delay;
}

}  // namespace velmora::sync::worker
