// Signing the worker in (browser sign-in, the account, the keychain) and
// out (optional revocation). Tokens never reach a log, the status or an
// error text.
#include <deque>
#include <future>

#include "sync/database/meta.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/google_drive/sign_in.hpp"
#include "sync/messages/messages.hpp"
#include "sync/worker/worker.hpp"
#include "utils/log.hpp"

namespace velmora::sync::worker {

namespace {

constexpr const char* kTarget = "velmora::sync::worker";

// How often the browser step looks at its command channel while the
// sign-in runs.
constexpr std::chrono::milliseconds kCommandPoll{20};

using google_drive::auth::CancelSender;
using google_drive::auth::GoogleAuth;
using google_drive::auth::SignInResult;
using google_drive::auth::TokenResponse;

std::shared_ptr<GoogleAuth> engine_auth(const Worker& w) {
    if (!w.engine) return nullptr;
    return std::dynamic_pointer_cast<GoogleAuth>(w.engine->drive_client().auth());
}

// The account address of the signed-in engine, or why Drive did not tell it.
SignInResult<std::string> account_of(const engine::SyncEngine& engine) {
    using google_drive::auth::SignInError;
    auto about = google_drive::files::about(engine.drive_client());
    if (!about) return SignInError::no_account(about.error().display());
    if (about.value().user.email_address.empty()) return SignInError::no_account("Drive answered no address");
    return about.value().user.email_address;
}

}  // namespace

// The browser step's commands: cancel and shutdown act at once, the rest
// wait for the end of the sign-in.
struct Worker::BrowserStep {
    std::optional<CancelSender> cancel;
    std::deque<Command> deferred;
    bool stop = false;

    void fire() {
        if (!cancel) return;
        cancel->send();
        cancel.reset();
    }

    void take(Command command) {
        if (std::holds_alternative<command::CancelSignIn>(command)) {
            fire();
        } else if (std::holds_alternative<command::Shutdown>(command)) {
            stop = true;
            fire();
        } else {
            deferred.push_back(std::move(command));
        }
    }
};

bool Worker::complete_sign_in(utils::Receiver<Command>& commands) {
    const config::Language language = config.language;
    auto oauth = oauth_config();
    if (!oauth) {
        status_sign_in_unavailable(language);
        return true;
    }
    const status::SyncState previous = status->read([](const status::SyncStatus& s) { return s.state; });
    status_signing_in();

    BrowserStep step;
    SignInResult<TokenResponse> result = sign_in_in_browser(std::move(*oauth), commands, step);
    if (step.stop) return false;
    if (result) adopt_sign_in(result.value(), previous);
    else status_sign_in_failed(previous, result.error(), language);
    return handle_deferred(step.deferred, commands);
}

SignInResult<TokenResponse> Worker::sign_in_in_browser(google_drive::auth::OAuthConfig oauth,
                                                       utils::Receiver<Command>& commands, BrowserStep& step) {
    auto channel = google_drive::auth::make_cancel_channel();
    step.cancel.emplace(std::move(channel.sender));
    std::future<SignInResult<TokenResponse>> running =
        std::async(std::launch::async, [config = std::move(oauth), http = http, limit = endpoints.sign_in_timeout,
                                        cancel = std::move(channel.receiver),
                                        opener = endpoints.open_browser]() mutable {
            return google_drive::auth::sign_in(config, *http, limit, std::move(cancel), opener);
        });

    while (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (step.stop) {
            running.wait();
            break;
        }
        if (commands.closed()) {
            step.stop = true;
            step.fire();
            continue;
        }
        if (auto command = commands.recv_for(kCommandPoll)) step.take(std::move(*command));
    }
    return running.get();
}

void Worker::adopt_sign_in(const TokenResponse& tokens, status::SyncState previous) {
    const std::string refresh = tokens.refresh_token.value_or(std::string());
    // Kept until the new account is known: a sign-in that cannot tell
    // whose Drive it reached changes nothing.
    std::unique_ptr<engine::SyncEngine> before = std::move(engine);
    auto auth = build_engine(refresh);
    if (!auth) {
        engine = std::move(before);
        return;
    }
    auth->set_access_token(tokens.access_token, tokens.expires_in);
    SignInResult<std::string> learned = account_of(*engine);
    if (!learned) {
        log::get(kTarget)->warn("about.get failed: {}", learned.error().text());
        engine = std::move(before);
        status_sign_in_failed(previous, learned.error(), config.language);
        return;
    }
    const std::string account = *learned;
    remember_account(account);

    // The engine that stays is built after the mapping settled.
    (void)build_engine(refresh);
    if (auto kept = engine_auth(*this)) kept->set_access_token(tokens.access_token, tokens.expires_in);
    std::optional<std::string> save_error = keep_refresh_token(refresh);
    status_signed_in(account, save_error, config.language);
    refresh_db_status(engine != nullptr);
    next_sync = now();
}

void Worker::remember_account(const std::string& account) {
    if (!db) return;
    // Another account's Drive: nothing of the old mapping applies to it.
    auto stored = database::get_meta(*db, database::kMetaAccountEmail);
    if (stored.ok() && *stored && **stored != account) {
        (void)database::reset_remote_mapping(*db);
        database::log(*db, database::LogLevel::Info,
                      messages::Msg::account_changed(config.language, **stored, account));
    }
    (void)database::set_meta(*db, database::kMetaAccountEmail, account);
}

std::optional<std::string> Worker::keep_refresh_token(const std::string& refresh) {
    if (Status saved = keychain.save(refresh); !saved) {
        unsaved_refresh_token = refresh;
        return saved.error().full();
    }
    unsaved_refresh_token.reset();
    return std::nullopt;
}

bool Worker::handle_deferred(std::deque<Command>& deferred, utils::Receiver<Command>& commands) {
    while (!deferred.empty()) {
        Command command = std::move(deferred.front());
        deferred.pop_front();
        if (!handle_command(std::move(command), commands)) return false;
    }
    return true;
}

std::shared_ptr<GoogleAuth> Worker::revoking_auth() const {
    if (auto auth = engine_auth(*this)) return auth;
    // No engine (sync.db could not be opened, say): the stored token is
    // still a grant at Google, and revoking it needs nothing but the token.
    std::optional<std::string> stored = keychain.load();
    if (!stored) stored = unsaved_refresh_token;
    if (!stored) return nullptr;
    auto token_only = endpoints.apply(google_drive::auth::OAuthConfig::google(
        config.client_id, std::nullopt, google_drive::auth::scope_for_setting(config.scope)));
    return GoogleAuth::create(std::move(token_only), http, std::move(*stored));
}

bool Worker::sign_out(bool revoke) {
    if (revoke) {
        if (auto auth = revoking_auth()) {
            if (auto revoked = auth->revoke(); !revoked)
                log::get(kTarget)->warn("revoke failed: {}", revoked.error().display());
        }
    }
    (void)keychain.remove();
    unsaved_refresh_token.reset();
    allowed_deletion.reset();
    engine.reset();
    next_sync.reset();
    if (db) database::log(*db, database::LogLevel::Info, messages::Msg::signed_out(config.language));
    status_signed_out();
    refresh_db_status(false);
    return true;
}

}  // namespace velmora::sync::worker
