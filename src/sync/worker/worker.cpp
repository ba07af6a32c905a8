/*
 * Publishes the worker's progress and results in the shared status, and runs its thread behind a
 * movable handle. The status methods prepare database rows and texts first, so the change made
 * under the status lock is mostly assignments. spawn splits a channel: the handle keeps the
 * sender, the thread gets the receiver and fills a Worker whose loop takes the commands. The
 * handle and the thread also share a flag, which lets shutdown wait for the end with a time limit.
 */
#include "sync/worker/worker.hpp"

#include "sync/database/conflicts.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/schema.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/messages/messages.hpp"
#include "sync/engine/run_messages.hpp"
#include "utils/log.hpp"

namespace velmora::sync::worker {

namespace {
constexpr const char* kTarget = "velmora::sync::worker";
}  // namespace

// A query that fails blanks its part of the status instead of leaving the old value there. The
// account row outlives a sign-out in the database, so sign_out passes false to keep the address
// from showing again.
void Worker::refresh_db_status(bool engine_exists) {
    if (!db) return;
    auto account = database::get_meta(*db, "account_email");
    auto last = database::get_meta(*db, "last_sync_at");
    auto conflicts = database::open_conflicts(*db);
    auto log_rows = database::recent_log(*db, 100);
    update_status([&](status::SyncStatus& s) {
        s.account = engine_exists && account.ok() ? *account : std::nullopt;
        s.last_sync = last.ok() ? *last : std::nullopt;
        s.conflicts = conflicts.ok() ? std::move(*conflicts) : std::vector<database::ConflictRecord>{};
        s.log = log_rows.ok() ? std::move(*log_rows) : std::vector<database::LogRow>{};
    });
}

// Only ever sets Paused. Without an engine the state stays as it was, so a signed-out worker does
// not show as paused.
void Worker::apply_paused_state(bool engine_exists) {
    if (!config.paused || !engine_exists) return;
    update_status([](status::SyncStatus& s) { s.state = status::SyncState::Paused; });
}

void Worker::status_started(bool oauth_configured, bool keyring_available) {
    const std::string client_id = oauth_client_id();
    update_status([&](status::SyncStatus& s) {
        s.oauth_configured = oauth_configured;
        s.oauth_client_id = client_id;
        s.keyring_available = keyring_available;
        s.state = status::SyncState::LocalOnly;
    });
}

void Worker::status_connected() {
    update_status([](status::SyncStatus& s) { s.state = status::SyncState::Connected; });
}

void Worker::status_pending(std::uint64_t count) {
    update_status([&](status::SyncStatus& s) { s.pending = count; });
}

void Worker::status_confirmation_cleared() {
    update_status([](status::SyncStatus& s) { s.confirm_deletion.reset(); });
}

// Test and change happen under one lock, and only Conflict gives way: an Error or Offline state
// stays even when no conflict is left open.
void Worker::status_conflicts_checked(bool open_left) {
    update_status([&](status::SyncStatus& s) {
        if (s.state == status::SyncState::Conflict && !open_left) s.state = status::SyncState::Synced;
    });
}

// Overwrites the state, so complete_sign_in reads the previous one before calling this.
void Worker::status_signing_in() {
    update_status([](status::SyncStatus& s) {
        s.state = status::SyncState::SigningIn;
        s.message.reset();
    });
}

// run_sync calls this after refresh_db_status, because the flag comes from the conflicts that call
// has just copied into the status.
void Worker::status_sync_done(bool open_conflicts) {
    update_status([&](status::SyncStatus& s) {
        s.state = open_conflicts ? status::SyncState::Conflict : status::SyncState::Synced;
    });
}

// The log, conflicts and last sync time are left alone here; sign_out refreshes them from the
// database right afterwards.
void Worker::status_signed_out() {
    update_status([](status::SyncStatus& s) {
        s.state = status::SyncState::LocalOnly;
        s.account.reset();
        s.pending = 0;
        s.message.reset();
        s.confirm_deletion.reset();
    });
}

// The state needs no restoring, as complete_sign_in gets here before it shows SigningIn.
void Worker::status_sign_in_unavailable(config::Language lang) {
    auto text = messages::Msg::sign_in_error(lang, google_drive::auth::SignInError::not_configured());
    update_status([&](status::SyncStatus& s) { s.message = text; });
}

// A keychain error does not undo the sign-in: the state is Connected either way, and the text only
// tells that the token was not saved.
void Worker::status_signed_in(const std::string& email, const std::optional<std::string>& keyring_error,
                              config::Language lang) {
    std::optional<std::string> text;
    if (keyring_error) text = messages::Msg::no_keyring(lang, *keyring_error);
    update_status([&](status::SyncStatus& s) {
        s.state = status::SyncState::Connected;
        s.account = email;
        if (text) s.message = *text;
    });
}

// Puts back the state from before the sign-in. A cancelled sign-in adds no text, so the message
// stays empty after status_signing_in cleared it.
void Worker::status_sign_in_failed(status::SyncState previous, const google_drive::auth::SignInError& error,
                                   config::Language lang) {
    std::optional<std::string> text;
    if (error.kind() != google_drive::auth::SignInError::Kind::Cancelled)
        text = messages::Msg::sign_in_error(lang, error);
    update_status([&](status::SyncStatus& s) {
        s.state = previous;
        if (text) s.message = *text;
    });
}

// Leaves the state at Syncing until status_sync_done picks the final one. With 2 failed items the
// message reports them; with 0 the empty text also clears the message of an earlier run.
void Worker::status_sync_finished(std::uint64_t pending, std::uint64_t failed_items, config::Language lang,
                                  bool local_files_changed) {
    std::optional<std::string> text;
    if (failed_items > 0) text = messages::Msg::items_failed(lang, failed_items);
    update_status([&](status::SyncStatus& s) {
        s.pending = pending;
        s.message = text;
        s.confirm_deletion.reset();
        // Counts runs that changed local files, not the files: five changed files in one run add
        // 1.
        if (local_files_changed) ++s.change_counter;
    });
}

// The confirmation holds would_delete and total, for example 40 and 50. It is empty for every
// other error, which takes back a question left from an earlier run.
void Worker::status_sync_failed(status::SyncState state, std::uint64_t pending,
                                std::optional<std::pair<std::uint64_t, std::uint64_t>> confirmation,
                                config::Language lang, const engine::SyncError& error) {
    auto text = messages::Msg::sync_error(lang, error);
    update_status([&](status::SyncStatus& s) {
        s.state = state;
        s.pending = pending;
        s.confirm_deletion = confirmation;
        s.message = std::move(text);
    });
}

void run_worker_thread(std::filesystem::path db_path, SyncConfig config, IoLock io_lock,
                       status::SharedStatusPtr status, Repaint repaint, utils::Receiver<Command> commands,
                       Endpoints endpoints, std::shared_ptr<notes::ChangeFeed> folder_changes) {
    Worker w;
    w.folder_changes = std::move(folder_changes);
    w.endpoints = std::move(endpoints);
    // Reads the endpoints from the record, since the parameter was moved from just above; the two
    // lines cannot be swapped.
    w.keychain = Keychain::for_token_endpoint(w.endpoints.token_endpoint());
    w.db_path = std::move(db_path);
    w.config = std::move(config);
    w.io_lock = std::move(io_lock);
    w.status = std::move(status);
    w.repaint = std::move(repaint);
    // On failure w.db stays empty, which is why users of the connection test it first.
    if (auto conn = database::open(w.db_path); conn.ok()) {
        w.db = std::move(*conn);
    } else {
        log::get(kTarget)->error("cannot open sync database: {}", conn.error().full());
    }
    w.run(commands);
}

// A moved-from optional still holds a value, so both are emptied by hand. Otherwise the old
// handle's destructor would call detach on a thread object that owns no thread, which throws.
SyncWorker::SyncWorker(SyncWorker&& other) noexcept
    : commands_(std::move(other.commands_)), thread_(std::move(other.thread_)), finished_(std::move(other.finished_)) {
    other.commands_.reset();
    other.thread_.reset();
}

SyncWorker& SyncWorker::operator=(SyncWorker&& other) noexcept {
    if (this != &other) {
        // Must come before the assignments: overwriting a joinable std::thread ends the program.
        // It can block for the default limit of shutdown.
        shutdown();
        commands_ = std::move(other.commands_);
        thread_ = std::move(other.thread_);
        finished_ = std::move(other.finished_);
        other.commands_.reset();
        other.thread_.reset();
    }
    return *this;
}

SyncWorker::~SyncWorker() {
    // Needs the sender to deliver Shutdown, hence before the channel is let go.
    shutdown();
    commands_.reset();
}

SyncWorker SyncWorker::spawn(std::filesystem::path db_path, SyncConfig config, IoLock io_lock,
                             status::SharedStatusPtr status, Repaint repaint, Endpoints endpoints,
                             std::shared_ptr<notes::ChangeFeed> folder_changes) {
    auto [tx, rx] = utils::channel<Command>();
    SyncWorker handle;
    handle.finished_ = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own share of the flag, so it can still set it after being detached and
    // outliving the handle.
    auto finished = handle.finished_;
    handle.thread_.emplace([db_path = std::move(db_path), config = std::move(config), io_lock = std::move(io_lock),
                            status = std::move(status), repaint = std::move(repaint), rx = std::move(rx),
                            endpoints = std::move(endpoints), folder_changes = std::move(folder_changes),
                            finished]() mutable {
        // Linux takes at most 15 characters for a thread name; this one has 11.
        pthread_setname_np(pthread_self(), "sync-worker");
        run_worker_thread(std::move(db_path), std::move(config), std::move(io_lock), std::move(status),
                          std::move(repaint), std::move(rx), std::move(endpoints), std::move(folder_changes));
        // Set after the body has returned, so the Worker and its database connection are already
        // gone when the flag reads true.
        finished->store(true);
    });
    // The thread may already be waiting by now; tx has kept the channel open in the meantime.
    handle.commands_ = std::move(tx);
    return handle;
}

// Without a thread, shutdown only sends its command and returns at once, and finished() stays
// false.
SyncWorker SyncWorker::attached(utils::Sender<Command> commands) {
    SyncWorker handle;
    handle.commands_ = std::move(commands);
    return handle;
}

void SyncWorker::send(Command command) const {
    if (commands_) commands_->send(std::move(command));
}

// std::thread has no timed join, so the flag is polled instead. The wait can overrun the limit by
// about one 50 ms sleep. A further call sends Shutdown again but finds no thread to wait for.
void SyncWorker::shutdown(std::chrono::milliseconds limit) {
    send(command::Shutdown{});
    if (!thread_) return;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!finished_->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Done for an ended thread too, because destroying a std::thread that is neither joined nor
    // detached ends the program.
    thread_->detach();
    thread_.reset();
}

}  // namespace velmora::sync::worker
