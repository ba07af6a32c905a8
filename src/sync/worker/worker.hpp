// The sync worker's handle, its commands and its thread. The window never
// calls into the sync: it starts the "sync-worker" thread once, hands it
// commands on an unbounded first-in first-out channel, reads the shared
// status and stops the thread on exit (waiting at most 3 s).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "config/enums.hpp"
#include "notes/change_feed.hpp"
#include "notes/io_lock.hpp"
#include "sync/database/connection.hpp"
#include "sync/engine/engine.hpp"
#include "sync/google_drive/auth.hpp"
#include "sync/google_drive/http_client.hpp"
#include "sync/google_drive/oauth_config.hpp"
#include "sync/google_drive/sign_in_error.hpp"
#include "sync/google_drive/token_response.hpp"
#include "sync/status.hpp"
#include "sync/worker/google.hpp"
#include "utils/channel.hpp"

namespace velmora::sync::worker {

// The sync settings as the worker sees them (filled by the application
// from its paths and settings).
struct SyncConfig {
    std::filesystem::path notes_dir;
    std::filesystem::path trash_dir;
    std::string device_label;
    std::string client_id;
    std::string client_secret;
    std::string scope;
    std::chrono::seconds interval{300};
    std::uint64_t max_file_bytes = 5ull << 20;
    bool auto_sync = true;
    bool paused = false;
    config::Language language = config::Language::Zh;  // of every text the sync writes
    bool operator==(const SyncConfig&) const = default;
};

namespace command {
struct SignIn {};
struct CancelSignIn {};
struct SignOut {
    bool revoke = false;
};
struct SyncNow {};
struct SetPaused {
    bool paused = false;
};
struct LocalChanged {};
struct UpdateSettings {
    SyncConfig config;
};
struct AllowDeletionAndSync {};
struct ResolveConflict {
    std::int64_t id = 0;
};
// The conflicts window looked at the notes folder: close the open conflicts
// whose copy is no longer there.
struct CloseGoneConflicts {};
struct Shutdown {};
}  // namespace command

// One message to the worker, in this order of variants.
using Command = std::variant<command::SignIn, command::CancelSignIn, command::SignOut, command::SyncNow,
                             command::SetPaused, command::LocalChanged, command::UpdateSettings,
                             command::AllowDeletionAndSync, command::ResolveConflict,
                             command::CloseGoneConflicts, command::Shutdown>;

using notes::IoLock;
using Repaint = std::function<void()>;

// The worker's clock: the monotonic uptime clock, which stands still
// while the computer sleeps, so time asleep counts toward no deadline.
using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// How long the worker waits after the latest local change before it syncs.
inline constexpr std::chrono::seconds kLocalChangeDelay{3};

// The delay before retrying after a failure for lack of network, rate limit
// or server trouble: 30 s doubled per earlier consecutive failure (at most
// five doublings), never more than 600 s.
std::chrono::seconds retry_delay(std::uint32_t failures_before);

// What ended a wait of the loop.
struct Wakeup {
    enum class Kind { Command, Deadline, Closed };
    Kind kind = Kind::Closed;
    std::optional<Command> command;  // for Kind::Command
};

// Time and waiting as the loop sees them; tests put a virtual clock here.
class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual Instant now() = 0;
    // The next command, or the deadline (when given) if it comes first, or
    // Closed once the channel has no sender left and nothing queued.
    virtual Wakeup wait(utils::Receiver<Command>& commands, std::optional<Instant> deadline) = 0;
};

// The real clock: Clock::now and blocking waits on the channel.
std::shared_ptr<LoopClock> monotonic_clock();

// The worker's own record, owned by the worker thread alone.
struct Worker {
    std::filesystem::path db_path;
    SyncConfig config;
    std::optional<database::Connection> db;
    IoLock io_lock;
    status::SharedStatusPtr status;
    Repaint repaint;
    std::uint32_t failures = 0;
    // The one-time permission past the large-deletion guard, bound to the
    // counts the user confirmed; pausing, signing out and a new notes
    // folder take it back.
    std::optional<engine::SyncError::LargeDeletion> allowed_deletion;
    // Present while signed in.
    std::unique_ptr<engine::SyncEngine> engine;
    // Deadline of the next automatic run (monotonic clock: time asleep
    // does not count).
    std::optional<Instant> next_sync;
    std::shared_ptr<LoopClock> clock = monotonic_clock();
    // The folder watcher's count of changes, handed to each engine.
    std::shared_ptr<notes::ChangeFeed> folder_changes;

    Instant now() const { return clock->now(); }

    // The worker's one HTTP client (user agent, 15 s connection time-out).
    google_drive::HttpClientHandle http =
        std::make_shared<const google_drive::HttpClient>(google_drive::HttpClient::Options{});
    // The refresh token of the last sign-in when the keychain refused it.
    std::optional<std::string> unsaved_refresh_token;
    Endpoints endpoints;
    // The keychain entry of the token endpoint in use (set with the
    // endpoints when the worker starts).
    Keychain keychain = Keychain::system();

    // Restores the signed-in state, then takes commands in order and starts
    // the automatic runs until Shutdown or until the channel closes.
    void run(utils::Receiver<Command>& commands);
    // The start of run: the notes folder's interrupted renames finished,
    // status flags, the stored sign-in, the database view.
    void start_up();
    // Under the I/O lock: case-only renames cut short are put in place and
    // leftover temporary files removed, as the app's own start does.
    void finish_interrupted_renames();
    // One turn of the loop: waits for a command or the armed deadline and
    // handles it; false when the loop ends.
    bool turn(utils::Receiver<Command>& commands);
    // One command; false ends the loop. The receiver is lent to a sign-in.
    bool handle_command(Command command, utils::Receiver<Command>& commands);
    // One sync run as the worker sees it; every outcome ends in the status
    // and the schedule.
    void run_sync();

    // The OAuth client configuration; none without a client id.
    std::optional<google_drive::auth::OAuthConfig> oauth_config() const;
    // The client ID of oauth_config(), "" without one (shown in the window).
    std::string oauth_client_id() const;
    // A new engine for the refresh token, stored in `engine`; the handle
    // lets the caller hand over an access token.
    std::shared_ptr<google_drive::auth::GoogleAuth> build_engine(std::string refresh_token);
    // Takes over a new configuration.
    void update_settings(SyncConfig new_config);
    // Sign-in in the browser; false when the worker must stop.
    bool complete_sign_in(utils::Receiver<Command>& commands);
    // ---- the steps of complete_sign_in (sign_in.cpp)
    // The commands that arrive while the browser is open.
    struct BrowserStep;
    // Runs the browser sign-in while taking commands: cancel and shutdown
    // act at once, the others wait in `step`.
    google_drive::auth::SignInResult<google_drive::auth::TokenResponse> sign_in_in_browser(
        google_drive::auth::OAuthConfig oauth, utils::Receiver<Command>& commands, BrowserStep& step);
    // An engine for the new tokens once the account they reach is known;
    // the state shows the account, or the failure over `previous`.
    void adopt_sign_in(const google_drive::auth::TokenResponse& tokens, status::SyncState previous);
    // Stores the signed-in account, forgetting the Drive mapping when it
    // belongs to another one.
    void remember_account(const std::string& account);
    // Saves the refresh token in the keychain, else keeps it in memory;
    // the keychain's error text when it refused.
    std::optional<std::string> keep_refresh_token(const std::string& refresh);
    // The commands held back during the sign-in; false ends the loop.
    bool handle_deferred(std::deque<Command>& deferred, utils::Receiver<Command>& commands);
    bool sign_out(bool revoke);
    // What revokes the grant at sign-out: the engine's token source, else
    // one holding only the stored refresh token; none without a token.
    std::shared_ptr<google_drive::auth::GoogleAuth> revoking_auth() const;

    // The one way the worker changes the status: lock, change, unlock,
    // then ask for a repaint.
    template <class F>
    void update_status(F&& change) {
        status->write(std::forward<F>(change));
        if (repaint) repaint();
    }
    // Copies the database's view (account, last sync, open conflicts,
    // newest log rows) into the status; nothing without a connection.
    void refresh_db_status(bool engine_exists);
    // Shows Paused while paused with an engine.
    void apply_paused_state(bool engine_exists);

    void status_started(bool oauth_configured, bool keyring_available);
    void status_connected();
    void status_pending(std::uint64_t count);
    void status_confirmation_cleared();
    void status_conflicts_checked(bool open_left);
    void status_signing_in();
    void status_sync_done(bool open_conflicts);
    void status_signed_out();
    void status_sign_in_unavailable(config::Language lang);
    void status_signed_in(const std::string& email, const std::optional<std::string>& keyring_error,
                          config::Language lang);
    void status_sign_in_failed(status::SyncState previous, const google_drive::auth::SignInError& error,
                               config::Language lang);
    void status_sync_finished(std::uint64_t pending, std::uint64_t failed_items, config::Language lang,
                              bool local_files_changed);
    void status_sync_failed(status::SyncState state, std::uint64_t pending,
                            std::optional<std::pair<std::uint64_t, std::uint64_t>> confirmation,
                            config::Language lang, const engine::SyncError& error);
};

// The thread body: opens the worker's own sync.db connection (logging
// "cannot open sync database: ..." and going on without it), builds the
// record and runs it.
void run_worker_thread(std::filesystem::path db_path, SyncConfig config, IoLock io_lock,
                       status::SharedStatusPtr status, Repaint repaint, utils::Receiver<Command> commands,
                       Endpoints endpoints, std::shared_ptr<notes::ChangeFeed> folder_changes = nullptr);

class SyncWorker {
public:
    // A handle without a command sender (the placeholder while the
    // application is being built): sends are no-ops.
    SyncWorker() = default;
    SyncWorker(SyncWorker&&) noexcept;
    SyncWorker& operator=(SyncWorker&&) noexcept;
    SyncWorker(const SyncWorker&) = delete;
    SyncWorker& operator=(const SyncWorker&) = delete;
    // Shuts the worker down, then closes the channel.
    ~SyncWorker();

    // Starts the "sync-worker" thread, talking to Google unless the
    // endpoints name stand-ins; `folder_changes` is what the folder
    // watcher saw (none: every run checks its work with a second pass).
    static SyncWorker spawn(std::filesystem::path db_path, SyncConfig config, IoLock io_lock,
                            status::SharedStatusPtr status, Repaint repaint, Endpoints endpoints = {},
                            std::shared_ptr<notes::ChangeFeed> folder_changes = nullptr);

    // A handle whose commands go to `commands` with no thread behind it
    // (whoever holds the receiving end plays the worker; tests).
    static SyncWorker attached(utils::Sender<Command> commands);

    bool has_sender() const { return commands_.has_value(); }
    // Queues a command; dropped silently once the worker has ended.
    void send(Command command) const;
    // Sends Shutdown, waits for the thread at most `limit` (checking every
    // 50 ms), then lets it go on detached.
    void shutdown(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // Whether the thread has ended (tests).
    bool finished() const { return finished_ && finished_->load(); }

private:
    std::optional<utils::Sender<Command>> commands_;
    std::optional<std::thread> thread_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace velmora::sync::worker
