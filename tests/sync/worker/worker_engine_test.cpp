// The worker's OAuth client from the settings, its engine and taking over
// new settings, against the loopback Drive and OAuth emulator.
#include <functional>

#include "notes/watcher.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/worker/worker_auth_fixture.hpp"

namespace velmora::sync::worker::test {
namespace {

using google_drive::auth::kDriveFileScope;
using google_drive::auth::kDriveScope;
using Clock = std::chrono::steady_clock;

// Id and secret are trimmed and looked up separately: a setting that is blank after trimming falls
// back on its variable, so "id-1" with a blank secret takes just the secret from the environment.
// Scope has no variable. After trimming, "drive" or the full scope URL selects full access; the
// other values in the table, "Drive" with a capital included, give the per-file scope.
TEST(WorkerOAuthConfig, SettingsEnvironmentAndScope) {
    struct Case {
        const char* name;
        std::string client_id, client_secret, scope;
        std::optional<std::string> env_id, env_secret;
        std::optional<std::string> want_id, want_secret;
        std::string want_scope;
    };
    const std::string file = kDriveFileScope, full = kDriveScope;
    const Case cases[] = {
        {"plain", "id-1", "", "", {}, {}, "id-1", {}, file},
        {"trimmed", "  id-1\t", " sec ", "", {}, {}, "id-1", "sec", file},
        {"setting wins", "id-1", "sec", "", "env-id", "env-sec", "id-1", "sec", file},
        {"spaces fall back", "   ", "", "", " env-id ", " env-sec\n", "env-id", "env-sec", file},
        {"blank environment", "  ", "", "", "  ", {}, {}, {}, file},
        {"nothing", "", "", "", {}, {}, {}, {}, file},
        {"secret from env only", "id-1", " ", "", {}, "env-sec", "id-1", "env-sec", file},
        {"drive", "id", "", "drive", {}, {}, "id", {}, full},
        {"padded drive", "id", "", " drive ", {}, {}, "id", {}, full},
        {"full url", "id", "", full, {}, {}, "id", {}, full},
        {"padded url", "id", "", "\t" + full + " ", {}, {}, "id", {}, full},
        {"Drive", "id", "", "Drive", {}, {}, "id", {}, file},
        {"drive.file", "id", "", "drive.file", {}, {}, "id", {}, file},
        {"full", "id", "", "full", {}, {}, "id", {}, file},
        {"file url", "id", "", file, {}, {}, "id", {}, file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This test does not use the fixture, so it sets both variables for each row; nullopt
        // unsets one, and a value from the surrounding shell cannot leak into a case that expects
        // nothing.
        ScopedEnv env;
        env.set("VELM_GOOGLE_CLIENT_ID", c.env_id);
        env.set("VELM_GOOGLE_CLIENT_SECRET", c.env_secret);
        Worker w;
        w.config.client_id = c.client_id;
        w.config.client_secret = c.client_secret;
        w.config.scope = c.scope;
        auto got = w.oauth_config();
        // Without a client id there is no configuration at all, as in the two rows where setting
        // and variable are both blank.
        ASSERT_EQ(got.has_value(), c.want_id.has_value());
        if (!got) continue;
        EXPECT_EQ(got->client_id, *c.want_id);
        EXPECT_EQ(got->client_secret, c.want_secret);
        EXPECT_EQ(got->scope, c.want_scope);
        // Google's endpoints unless a test points the worker elsewhere.
        EXPECT_EQ(got->auth_url, "https://accounts.google.com/o/oauth2/v2/auth");
        EXPECT_EQ(got->token_url, "https://oauth2.googleapis.com/token");
        EXPECT_EQ(got->revoke_url, "https://oauth2.googleapis.com/revoke");
    }
    EXPECT_EQ(Endpoints{}.drive_base, "https://www.googleapis.com");
}

using WorkerEngine = AuthFixture;

TEST_F(WorkerEngine, BuildsAnEngineThatReachesDriveWithTheRefreshToken) {
    const std::string refresh = emu.issue_refresh_token();
    auto auth = w.build_engine(refresh);
    ASSERT_TRUE(auth);
    ASSERT_TRUE(w.engine);
    EXPECT_EQ(engine_auth(), auth) << "the handle is the engine's own authorization state";
    EXPECT_EQ(steps(*w.engine).settings().notes_dir, dir / "notes");
    EXPECT_EQ(steps(*w.engine).settings().trash_dir, dir / "Trash");
    EXPECT_EQ(steps(*w.engine).settings().device_label, "test-device");
    EXPECT_EQ(steps(*w.engine).settings().max_file_bytes, w.config.max_file_bytes);
    EXPECT_EQ(steps(*w.engine).settings().language, config::Language::En);
    EXPECT_EQ(steps(*w.engine).drive().base_url(), emu.base_url());
    const auto& retry = steps(*w.engine).drive().retry();
    EXPECT_EQ(retry.max_attempts, 5u);
    EXPECT_EQ(retry.base_delay, std::chrono::seconds(1));
    EXPECT_EQ(retry.max_delay, std::chrono::seconds(32));
    EXPECT_EQ(retry.timeout, std::chrono::seconds(60));

    // No access token yet: the first call refreshes with the given token.
    auto about = google_drive::files::about(steps(*w.engine).drive());
    ASSERT_TRUE(about) << about.error().display();
    EXPECT_EQ(about.value().user.email_address, "user@example.com");
    // One token request for the build and the call together.
    EXPECT_EQ(emu.count("POST", "/token"), 1u);

    // The engine has a connection of its own on the same database.
    ASSERT_TRUE(database::set_meta(steps(*w.engine).db(), "probe", "engine"));
    // Read through w.db after a write through the engine's connection, so the value must have been
    // committed to the shared file.
    EXPECT_EQ(meta("probe"), "engine");
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly) << "a build changes no state";
}

// The order matters: watcher, feed, engine, and the file last, so that the write happens while the
// folder is already being watched.
TEST_F(WorkerEngine, TheEngineIsToldWhatTheFolderWatcherSaw) {
    auto changes = std::make_shared<notes::ChangeFeed>();
    auto watcher = notes::watcher::NotesWatcher::start(dir / "notes", [](std::vector<notes::paths::RelPath>) {});
    ASSERT_TRUE(watcher.ok()) << watcher.error().full();
    watcher->feed(changes);
    w.folder_changes = changes;
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    velmora::test::write_file(dir / "notes" / "a.txt", "alpha");
    auto report = w.engine->sync(false);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->uploaded, 1u);
    EXPECT_EQ(report->rounds, 1u) << "the watcher saw nothing after the upload: no second plan";
}

TEST_F(WorkerEngine, RotatedRefreshTokenGoesToTheKeychain) {
    auto settings = emu.oauth();
    // With rotation on, a refresh answers with a new refresh token, which has to reach the
    // keychain or the next start would load an outdated one.
    settings.rotate_refresh_token = true;
    emu.set_oauth(settings);
    const std::string first = emu.issue_refresh_token();
    keys->token = first;
    auto auth = w.build_engine(first);
    ASSERT_TRUE(auth);
    // There is no access token yet, so this call refreshes even without forcing; the later call
    // with true refreshes although one is already there.
    auto access = auth->access_token(false);
    ASSERT_TRUE(access) << access.error().display();
    ASSERT_TRUE(keys->token);
    EXPECT_NE(*keys->token, first);
    EXPECT_TRUE(emu.refresh_token_valid(*keys->token));

    // A keychain that refuses: one warning without the token, the engine
    // goes on with the new token in memory.
    WorkerLog logs;
    // Saves fail from here on, and the entry keeps the token of the first rotation.
    keys->refuse = "keychain locked";
    auto forced = auth->access_token(true);
    ASSERT_TRUE(forced) << forced.error().display();
    EXPECT_NE(logs.text().find("could not store rotated refresh token: keychain locked"), std::string::npos)
        << logs.text();
    EXPECT_EQ(logs.text().find("1//"), std::string::npos) << "no refresh token in the log";
    EXPECT_TRUE(google_drive::files::about(steps(*w.engine).drive()));
    EXPECT_EQ(status->snapshot().message, std::nullopt);
}

// The fixture clears the environment variables, so a blank id has nothing to fall back on.
// build_engine() then returns null without replacing the running engine, asking for a repaint or
// setting a message.
TEST_F(WorkerEngine, WithoutClientIdNothingIsBuilt) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    const int before = repaints;
    w.config.client_id = "  ";
    EXPECT_EQ(w.build_engine(emu.issue_refresh_token()), nullptr);
    EXPECT_EQ(w.engine.get(), running);
    EXPECT_EQ(repaints, before);
    EXPECT_EQ(status->snapshot().message, std::nullopt);
}

TEST_F(WorkerEngine, DatabaseThatCannotOpenShowsTheErrorAndKeepsTheEngine) {
    for (config::Language language : {config::Language::En, config::Language::Zh}) {
        w.config.language = language;
        // Undoes the bad path left by the previous round, so that each round starts with a build
        // that works.
        w.db_path = dir / "sync.db";
        ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
        engine::SyncEngine* running = w.engine.get();
        // Its folder is a file: nothing can be opened there.
        velmora::test::write_file(dir / "blocker", "x");
        w.db_path = dir / "blocker" / "sync.db";
        const std::string refresh = emu.issue_refresh_token();
        EXPECT_EQ(w.build_engine(refresh), nullptr);
        EXPECT_EQ(w.engine.get(), running) << "the running engine stays";
        auto s = status->snapshot();
        EXPECT_EQ(s.state, status::SyncState::Error);
        ASSERT_TRUE(s.message);
        // The state may still be Error from the first round, so in the second one it is the
        // Chinese prefix that shows the message is new.
        const std::string prefix = language == config::Language::Zh ? "同步資料庫錯誤：" : "sync database error: ";
        EXPECT_TRUE(s.message->starts_with(prefix)) << *s.message;
        EXPECT_GT(s.message->size(), prefix.size() + 5) << "the cause follows";
        EXPECT_EQ(s.message->find(refresh), std::string::npos);
    }
}

// The engine starts on the notes folder it synced last, or on another one:
// a new folder at the same path (made again at start, a disk not mounted)
// or another path. Another folder starts from an empty mapping.
TEST_F(WorkerEngine, AnEngineStartedOnAnotherNotesFolderForgetsTheMapping) {
    struct Step {
        const char* what;
        std::function<void()> change;
        bool forgotten;
    };
    // The steps build on each other and must run in this order. The first puts the folder on
    // record and the second finds it unchanged; the third puts a new directory at the recorded
    // path, and the fourth points at the original directory under its new name, which by then is
    // no longer the recorded one.
    const Step steps[] = {
        {"the first start remembers the folder", [] {}, false},
        {"the same folder again", [] {}, false},
        {"a new folder at the same path",
         [&] {
             // Renamed, not removed: the old directory goes on existing, so the new one cannot be
             // given its inode number.
             std::filesystem::rename(dir / "notes", dir / "notes-unmounted");
             std::filesystem::create_directory(dir / "notes");
         },
         true},
        {"another path", [&] { w.config.notes_dir = dir / "notes-unmounted"; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Planted again before each build, since a step that forgets removes it; whether it
        // survives tells the two outcomes apart.
        ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
        ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
        EXPECT_EQ(meta(database::kMetaRootFolderId).has_value(), !step.forgotten);
        // The folder is recorded after each build, whether or not the mapping was forgotten, so
        // the next step is compared with this one's.
        EXPECT_EQ(meta(database::kMetaNotesDir), w.config.notes_dir.string());
        EXPECT_TRUE(meta(database::kMetaNotesDirId).has_value());
    }
}

using WorkerSettings = AuthFixture;

// Trailing or doubled slashes and a "." component make no difference, so base + "//" keeps the
// mapping. Letter case does count: "Notes" is another folder. No engine has been built here, so
// the worker resets the mapping and schedules the run without one.
TEST_F(WorkerSettings, NotesFolderComparedByComponents) {
    const std::string base = (dir / "notes").string();
    struct Case {
        std::string folder;
        bool changed;
    };
    const Case cases[] = {
        {base + "/", false},
        {base + "//", false},
        {(dir / "." / "notes").string(), false},
        {dir.path().string() + "//notes", false},
        {(dir / "Notes").string(), true},
        {(dir / "other").string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // Back to the same start for each case, or the folder of the previous case would be what
        // the next one is compared with.
        w.config = base_config();
        w.next_sync.reset();
        ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
        SyncConfig next = base_config();
        next.notes_dir = c.folder;
        w.update_settings(next);
        EXPECT_EQ(w.config.notes_dir, next.notes_dir) << "the new configuration is taken over as given";
        EXPECT_EQ(meta(database::kMetaRootFolderId).has_value(), !c.changed);
        EXPECT_EQ(w.next_sync.has_value(), c.changed);
    }
}

// One call acts in three places: the database drops the mapping and the last sync time, the
// running engine gets the new settings in place, and a sync becomes due.
TEST_F(WorkerSettings, NewNotesFolderResetsTheMappingAndSchedulesARun) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
    ASSERT_TRUE(database::set_meta(*w.db, database::kMetaLastSyncAt, "2026-01-01T00:00:00Z"));
    ASSERT_TRUE(database::set_meta(*w.db, database::kMetaAccountEmail, "user@example.com"));

    SyncConfig next = base_config();
    next.notes_dir = dir / "elsewhere";
    next.trash_dir = dir / "Trash2";
    next.device_label = "renamed";
    next.max_file_bytes = 7;
    // Together with the second reading below this brackets next_sync, which shows the run is due
    // at once and not after an interval.
    const auto before = Clock::now();
    w.update_settings(next);

    EXPECT_EQ(meta(database::kMetaRootFolderId), std::nullopt);
    EXPECT_EQ(meta(database::kMetaLastSyncAt), std::nullopt);
    EXPECT_EQ(meta(database::kMetaAccountEmail), "user@example.com") << "the account is kept";
    EXPECT_EQ(meta(database::kMetaNotesDir), (dir / "elsewhere").string());
    ASSERT_EQ(w.engine.get(), running) << "the engine is kept, not rebuilt";
    EXPECT_EQ(steps(*w.engine).settings().notes_dir, dir / "elsewhere");
    EXPECT_EQ(steps(*w.engine).settings().trash_dir, dir / "Trash2");
    EXPECT_EQ(steps(*w.engine).settings().device_label, "renamed");
    EXPECT_EQ(steps(*w.engine).settings().max_file_bytes, 7u);
    ASSERT_TRUE(w.next_sync);
    EXPECT_GE(*w.next_sync, before);
    EXPECT_LE(*w.next_sync, Clock::now());
}

// Without a connection the stored mapping cannot be cleared, yet the engine and the schedule still
// follow the new folder.
TEST_F(WorkerSettings, NewNotesFolderWithoutDatabaseStillMovesTheEngine) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
    // Set aside, not closed: update_settings() must find no connection, and meta() needs this one
    // again below to read what the database still holds.
    auto kept = std::move(w.db);
    w.db.reset();
    SyncConfig next = base_config();
    next.notes_dir = dir / "elsewhere";
    w.update_settings(next);
    EXPECT_EQ(steps(*w.engine).settings().notes_dir, dir / "elsewhere");
    EXPECT_TRUE(w.next_sync);
    w.db = std::move(kept);
    EXPECT_EQ(meta(database::kMetaRootFolderId), "root-1");
    // Still the folder the engine started on; the next run tells them apart.
    EXPECT_EQ(meta(database::kMetaNotesDir), (dir / "notes").string());
}

// The new language is handed to the running engine in place; with the same folder and client there
// is no reason to reset the mapping, rebuild or schedule a run.
TEST_F(WorkerSettings, LanguageOnlyChangesTheEngineLanguage) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
    SyncConfig next = base_config();
    next.language = config::Language::Zh;
    w.update_settings(next);
    EXPECT_EQ(w.engine.get(), running);
    EXPECT_EQ(steps(*w.engine).settings().language, config::Language::Zh);
    EXPECT_EQ(meta(database::kMetaRootFolderId), "root-1");
    EXPECT_FALSE(w.next_sync);
    EXPECT_TRUE(status->snapshot().oauth_configured);
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly);
}

// A new secret calls for a new authorization state, so the engine is replaced. The keychain's
// token goes before unsaved_refresh_token, which is filled here with text the emulator did not
// issue, so about() would fail if that one were taken.
TEST_F(WorkerSettings, ClientSecretChangeRebuildsFromTheKeychainToken) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    // The client now needs a secret; only the keychain's token is valid.
    auto settings = emu.oauth();
    settings.client_secret = "new-secret";
    emu.set_oauth(settings);
    keys->token = emu.issue_refresh_token();
    w.unsaved_refresh_token = "1//not-a-token";

    SyncConfig next = base_config();
    next.client_secret = "new-secret";
    w.update_settings(next);
    ASSERT_TRUE(w.engine);
    EXPECT_NE(w.engine.get(), running) << "rebuilt";
    EXPECT_EQ(engine_auth()->config().client_secret, "new-secret");
    EXPECT_TRUE(status->snapshot().oauth_configured);
    auto about = google_drive::files::about(steps(*w.engine).drive());
    EXPECT_TRUE(about) << about.error().display();
    EXPECT_FALSE(w.next_sync) << "a rebuild schedules nothing";
}

TEST_F(WorkerSettings, RebuildFallsBackOnTheUnsavedToken) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    // The keychain entry is empty in this test, so the rebuild that the new scope calls for has to
    // take the token held by the worker.
    w.unsaved_refresh_token = emu.issue_refresh_token(kDriveScope);
    SyncConfig next = base_config();
    next.scope = "drive";
    w.update_settings(next);
    EXPECT_NE(w.engine.get(), running);
    EXPECT_EQ(engine_auth()->config().scope, kDriveScope);
    EXPECT_TRUE(google_drive::files::about(steps(*w.engine).drive()));

    // Neither token: the engine stays as it was.
    running = w.engine.get();
    w.unsaved_refresh_token.reset();
    // An empty scope means the per-file one, so this is a real change that calls for a rebuild.
    // With no token to build from, the old engine goes on with its full scope although the
    // settings now say otherwise.
    next.scope = "";
    w.update_settings(next);
    EXPECT_EQ(w.engine.get(), running);
    EXPECT_EQ(engine_auth()->config().scope, kDriveScope);
}

// The keychain holds a valid token, so it is the missing client id that prevents a rebuild. The
// status reports that no client is configured, while the engine goes on with the id it was built
// with.
TEST_F(WorkerSettings, ClearedClientIdKeepsTheRunningEngine) {
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    engine::SyncEngine* running = w.engine.get();
    keys->token = emu.issue_refresh_token();
    SyncConfig next = base_config();
    next.client_id = "";
    w.update_settings(next);
    EXPECT_FALSE(status->snapshot().oauth_configured);
    EXPECT_EQ(w.engine.get(), running);
    EXPECT_EQ(engine_auth()->config().client_id, emu.oauth().client_id);
    EXPECT_TRUE(google_drive::files::about(steps(*w.engine).drive()));
}

// Being signed in means here that an engine exists, which is why pausing and resuming is run once
// before build_engine() and once after it.
TEST_F(WorkerSettings, PauseAndResume) {
    // Not signed in: resuming schedules, but no state changes.
    SyncConfig paused = base_config();
    paused.paused = true;
    w.update_settings(paused);
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly);
    EXPECT_FALSE(w.next_sync);
    w.update_settings(base_config());
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly);
    EXPECT_TRUE(w.next_sync);

    // Signed in.
    ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
    // Clears the deadline left by the resume above, so the check after pausing shows that pausing
    // sets none.
    w.next_sync.reset();
    w.update_settings(paused);
    EXPECT_EQ(status->snapshot().state, status::SyncState::Paused);
    EXPECT_FALSE(w.next_sync) << "pausing leaves the deadline";
    const int before = repaints;
    w.update_settings(base_config());
    EXPECT_EQ(status->snapshot().state, status::SyncState::Connected);
    EXPECT_GT(repaints, before);
    ASSERT_TRUE(w.next_sync);
    EXPECT_LE(*w.next_sync, Clock::now());

    // Paused to paused: nothing.
    w.update_settings(paused);
    // The last resume set a deadline and pausing left it in place. It is cleared so that a
    // repeated pause would be noticed if it scheduled a run.
    w.next_sync.reset();
    w.update_settings(paused);
    EXPECT_FALSE(w.next_sync);
    EXPECT_EQ(status->snapshot().state, status::SyncState::Paused);
}

}  // namespace
}  // namespace velmora::sync::worker::test
