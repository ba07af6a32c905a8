// The worker's engine: the OAuth client from the settings, the engine with
// its authorization state, Drive client and own sync.db connection, and
// taking over new settings while the worker runs.
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "sync/database/schema.hpp"
#include "sync/engine/notes_folder.hpp"
#include "sync/google_drive/client.hpp"
#include "sync/google_drive/token_store.hpp"
#include "sync/worker/worker.hpp"
#include "utils/log.hpp"

namespace velmora::sync::worker {

namespace {

constexpr const char* kTarget = "velmora::sync::worker";

// The retry settings of every Drive call of the worker's engines.
google_drive::client::RetryPolicy drive_retry_policy() {
    google_drive::client::RetryPolicy policy;
    policy.max_attempts = 5;
    policy.base_delay = std::chrono::seconds(1);
    policy.max_delay = std::chrono::seconds(32);
    policy.timeout = std::chrono::seconds(60);
    return policy;
}

// The components of a path without empty and "." ones: "a//b/./c/" and
// "a/b/c" give the same list; letter case is kept.
std::vector<std::string> path_components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const std::string text = part.string();
        // Iterating "a//b/./c/" gives a, b, ".", c and an empty part for the trailing slash; the
        // "." and the empty part are dropped here. A ".." is kept, so "a/../b" and "b" remain
        // different.
        if (text.empty() || text == ".") continue;
        parts.push_back(text);
    }
    return parts;
}

// Compares spelling only and never asks the disk, so a link and its target count as two folders.
// "/n/Notes/" and "/n/Notes" match through their components, while "/n/notes" is another folder.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.native() == b.native()) return true;
    return path_components(a) == path_components(b);
}

std::string db_error_text(config::Language lang, const std::string& error) {
    return lang == config::Language::Zh ? "同步資料庫錯誤：" + error : "sync database error: " + error;
}

}  // namespace

// Each address is replaced on its own; one that is not set keeps the value already in the
// configuration.
google_drive::auth::OAuthConfig Endpoints::apply(google_drive::auth::OAuthConfig config) const {
    if (auth_url) config.auth_url = *auth_url;
    if (token_url) config.token_url = *token_url;
    if (revoke_url) config.revoke_url = *revoke_url;
    return config;
}

std::string Endpoints::token_endpoint() const { return token_url.value_or(google_drive::auth::kGoogleTokenUrl); }

// Each function holds its own copy of the origin, worked out here once, so the Keychain can be
// copied and used after token_url is gone.
Keychain Keychain::for_token_endpoint(const std::string& token_url) {
    namespace token_store = google_drive::token_store;
    Keychain k;
    k.load = [origin = token_store::token_origin(token_url)] { return token_store::load_refresh_token(origin); };
    k.save = [origin = token_store::token_origin(token_url)](const std::string& token) {
        return token_store::save_refresh_token(token, origin);
    };
    k.remove = [origin = token_store::token_origin(token_url)] { return token_store::delete_refresh_token(origin); };
    return k;
}

Keychain Keychain::system() { return for_token_endpoint(google_drive::auth::kGoogleTokenUrl); }

void store_rotated_refresh_token(const std::string& token) { store_rotated_refresh_token(token, Keychain::system()); }

void store_rotated_refresh_token(const std::string& token, const Keychain& keychain) {
    if (Status saved = keychain.save(token); !saved)
        log::get(kTarget)->warn("could not store rotated refresh token: {}", saved.error().full());
}

std::string Worker::oauth_client_id() const {
    auto oauth = oauth_config();
    return oauth ? oauth->client_id : std::string();
}

// Built anew from the current settings on every call, so nothing has to be refreshed when they
// change. Without a usable client ID there is no configuration at all. The endpoint replacements
// go on last, over the finished configuration.
std::optional<google_drive::auth::OAuthConfig> Worker::oauth_config() const {
    config::GoogleSettings google{config.client_id, config.client_secret, config.scope};
    auto client_id = google.effective_client_id();
    if (!client_id) return std::nullopt;
    return endpoints.apply(google_drive::auth::OAuthConfig::google(
        std::move(*client_id), google.effective_client_secret(), google_drive::auth::scope_for_setting(config.scope)));
}

// Returns the authorization state, or null when no client ID is configured or the database cannot
// be opened. Only success replaces `engine`; on null it keeps what it held before. A missing
// client ID leaves the status untouched, while a failed open publishes Error with a message, which
// start_up relies on.
std::shared_ptr<google_drive::auth::GoogleAuth> Worker::build_engine(std::string refresh_token) {
    auto oauth = oauth_config();
    if (!oauth) return nullptr;

    // The callback gets its own copy of the keychain: it may outlive this
    // record's current settings but never needs the worker itself.
    auto auth = google_drive::auth::GoogleAuth::create(
        std::move(*oauth), http, std::move(refresh_token),
        [keychain = keychain](const std::string& token) { store_rotated_refresh_token(token, keychain); });
    // The client works with the same auth object that is returned to the caller.
    google_drive::client::DriveClient drive(http, endpoints.drive_base, auth, drive_retry_policy());

    auto conn = database::open(db_path);
    if (!conn.ok()) {
        // Put together before the update, so that the callback only assigns fields, as the shared
        // record asks of anyone holding its lock.
        const std::string text = db_error_text(config.language, conn.error().full());
        update_status([&](status::SyncStatus& s) {
            s.state = status::SyncState::Error;
            s.message = text;
        });
        return nullptr;
    }

    engine::EngineSettings settings{config.notes_dir, config.trash_dir, config.device_label, config.max_file_bytes,
                                    config.language};
    // The new engine is complete before the assignment destroys the previous one, so during a
    // rebuild both exist for a moment, each with its own connection.
    engine = std::make_unique<engine::SyncEngine>(std::move(settings), std::move(*conn), std::move(drive), io_lock);
    engine->set_change_feed(folder_changes);
    // A notes folder other than the one synced last (made again at start,
    // edited in the settings file, not mounted) must not meet the old
    // mapping, not even in a count of pending changes.
    if (auto checked = engine->check_notes_folder(); !checked)
        log::get(kTarget)->warn("checking the notes folder: {}", checked.error().local_text());
    return auth;
}

// Takes over new settings without restarting the worker. The differences are worked out before
// `config` is overwritten, and every step after that reads the new values. A running engine is
// kept and handed the new settings; it is rebuilt only when the client ID, secret or scope
// changed.
void Worker::update_settings(SyncConfig new_config) {
    const bool folder_changed = !same_folder(config.notes_dir, new_config.notes_dir);
    const bool oauth_changed = config.client_id != new_config.client_id ||
                               config.client_secret != new_config.client_secret ||
                               config.scope != new_config.scope;
    const bool was_paused = config.paused;
    config = std::move(new_config);

    // Consent was given for a deletion in the folder synced until now, so it must not carry over
    // to another one; a new pause ends it as SetPaused does.
    if (folder_changed || (config.paused && !was_paused)) allowed_deletion.reset();
    // Done before the engine learns of the new folder below, so that it does not meet the old
    // folder's mapping there. A path that is merely spelled differently, such as one with an added
    // trailing slash, does not count as changed and resets nothing.
    if (folder_changed && db)
        (void)engine::reset_for_notes_folder(*db, engine::identify_notes_folder(config.notes_dir));

    if (engine) {
        engine->replace_settings(engine::EngineSettings{config.notes_dir, config.trash_dir, config.device_label,
                                                        config.max_file_bytes, config.language});
    }

    // Both values are worked out from the new settings before the update, which keeps the callback
    // to plain assignments.
    const bool configured = oauth_config().has_value();
    const std::string client_id = oauth_client_id();
    update_status([&](status::SyncStatus& s) {
        s.oauth_configured = configured;
        s.oauth_client_id = client_id;
    });

    if (engine && oauth_changed) {
        // A new OAuth client needs a new authorization state, which starts from a refresh token.
        // The keychain's token comes first, then the one held in unsaved_refresh_token; with
        // neither, the running engine stays in place.
        std::optional<std::string> token = keychain.load();
        if (!token) token = unsaved_refresh_token;
        if (token) (void)build_engine(std::move(*token));
    }

    // Only a real change of the pause setting touches the published state, so saving other
    // settings does not overwrite what the window shows. Resuming without an engine publishes
    // nothing here.
    if (config.paused != was_paused) {
        if (config.paused) {
            apply_paused_state(engine != nullptr);
        } else if (engine) {
            status_connected();
        }
    }

    // Due at once, though Worker::turn still waits for an engine, auto_sync and no pause. A folder
    // changed during a pause therefore leaves the deadline set until the worker resumes.
    if (folder_changed || (was_paused && !config.paused)) next_sync = now();
}

}  // namespace velmora::sync::worker
