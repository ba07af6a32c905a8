// Signing the worker in through the browser step (against the loopback
// OAuth emulator, with a stand-in browser) and out again.
#include <future>
#include <thread>

#include "support/oauth/test_browser.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/messages/messages.hpp"
#include "sync/worker/worker_auth_fixture.hpp"

namespace velmora::sync::worker::test {
namespace {

using namespace std::chrono_literals;
using google_drive::auth::SignInError;
using velmora::testing::Fault;
using Clock = std::chrono::steady_clock;

class WorkerSignIn : public AuthFixture {
public:
    // By default the browser is counted and then follows the sign-in address at once. Tests
    // replace open_browser when they need it to hang or to do something first.
    WorkerSignIn() : channel_(utils::channel<Command>()), tx(std::move(channel_.first)), rx(std::move(channel_.second)) {
        w.endpoints.open_browser = [this](const std::string& url) {
            ++opens;
            return browser.opener()(url);
        };
    }

    // A browser that opens but never comes back.
    void browser_stays_open() {
        w.endpoints.open_browser = [this](const std::string&) -> Status {
            ++opens;
            // Reporting success without visiting the page leaves the sign-in waiting until a
            // command, the timeout or a closed channel ends it.
            return {};
        };
    }

    // Sends the commands from another thread once the browser has opened.
    void send_when_opened(std::vector<Command> commands) {
        // The commands must come from a second thread, because complete_sign_in blocks the test's
        // own thread while it reads the channel.
        sends.push_back(std::async(std::launch::async, [this, commands = std::move(commands)]() mutable {
            // The limit keeps the helper from waiting forever if the browser is never opened. The
            // commands are sent in either case.
            const auto limit = Clock::now() + 30s;
            while (opens == 0 && Clock::now() < limit) std::this_thread::sleep_for(5ms);
            for (auto& c : commands) tx.send(std::move(c));
        }));
    }
    void sends_done() {
        // get() waits for the thread and passes on its exception, and it may be called only once
        // per future, so the list is emptied for the next round.
        for (auto& f : sends) f.get();
        sends.clear();
    }

    // Called without a message, this also clears the one left by an earlier step.
    void set_state(status::SyncState state, std::optional<std::string> message = std::nullopt) {
        status->write([&](status::SyncStatus& s) {
            s.state = state;
            s.message = std::move(message);
        });
    }

    // Must stay declared before tx and rx: members are initialised in the order of their
    // declaration, and those two are moved out of this pair.
    std::pair<utils::Sender<Command>, utils::Receiver<Command>> channel_;

public:
    utils::Sender<Command> tx;
    utils::Receiver<Command> rx;
    velmora::testing::FollowingBrowser browser;
    // Atomic because the opener raises it while a helper thread polls it.
    std::atomic<int> opens{0};
    // Must stay the last member. It is then destroyed first, and the destructor of a std::async
    // future waits for its thread, which still uses tx and opens.
    std::vector<std::future<void>> sends;
};

TEST_F(WorkerSignIn, EndToEndToTheStoredTokenAndConnected) {
    // The process id keeps test runs that share a session from using the same keychain entry.
    const std::string account = "session-" + std::to_string(::getpid()) + "-worker-sign-in";
    if (in_private_session()) w.keychain = session_keychain(account);
    WorkerLog logs;
    set_state(status::SyncState::LocalOnly, "old message");

    const auto before = Clock::now();
    // The result says whether the worker goes on, not whether the sign-in worked. Failed and
    // cancelled sign-ins return true as well; a shutdown or a closed channel returns false.
    ASSERT_TRUE(w.complete_sign_in(rx));
    EXPECT_EQ(browser.visit().page_status, 200);

    auto s = status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::Connected);
    EXPECT_EQ(s.account, "user@example.com");
    EXPECT_EQ(s.message, std::nullopt);
    EXPECT_EQ(meta(database::kMetaAccountEmail), "user@example.com");
    // A deadline has to be set after signing in, so that a sync follows without the user asking
    // for one.
    ASSERT_TRUE(w.next_sync);
    EXPECT_GE(*w.next_sync, before);
    EXPECT_FALSE(w.unsaved_refresh_token);

    // The stored token is a valid grant of the emulator.
    auto stored = w.keychain.load();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(emu.refresh_token_valid(*stored));

    // The engine uses the access token of the exchange: the only token
    // request so far is the code exchange.
    ASSERT_TRUE(w.engine);
    // A real Drive call through the new engine. If the engine had not been given the access token,
    // it would have to refresh first, and the token count below would be 2.
    ASSERT_TRUE(google_drive::files::about(steps(*w.engine).drive()));
    EXPECT_EQ(emu.count("POST", "/token"), 1u);
    // One query by the sign-in to learn the account address, and one by the line above.
    EXPECT_EQ(emu.count("GET", "/drive/v3/about"), 2u);

    // No secret reached the worker's log or the status.
    for (const auto& r : emu.requests()) {
        // The authorization code appears in the form of the token request, so it is taken from
        // there and looked up in the log.
        if (r.path != "/token") continue;
        for (const auto& [name, value] : r.form()) {
            if (name == "code") {
                EXPECT_EQ(logs.text().find(value), std::string::npos);
            }
        }
    }
    EXPECT_EQ(logs.text().find(*stored), std::string::npos);
    // The entry was written to the session's keychain, not to memory, and would outlive the test.
    if (in_private_session()) {
        EXPECT_TRUE(w.keychain.remove());
    }
}

// A client id that is only a blank counts as not configured. The check comes before the browser
// and before any request, and the Error state from before stays.
TEST_F(WorkerSignIn, WithoutClientIdOnlyTheMessageChanges) {
    w.config.client_id = " ";
    set_state(status::SyncState::Error);
    ASSERT_TRUE(w.complete_sign_in(rx));
    auto s = status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::Error);
    EXPECT_EQ(s.message, messages::Msg::sign_in_error(config::Language::En, SignInError::not_configured()));
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(emu.requests().size(), 0u);
}

// Signs in while an engine is already running and lets each attempt fail in its own way.
// Afterwards the state, the engine object and the stored token must be the ones from before, and
// only the message may differ.
TEST_F(WorkerSignIn, FailuresPutThePreviousStateBack) {
    struct Case {
        const char* name;
        std::function<void(WorkerSignIn&)> arrange;
        std::optional<SignInError> shown;  // none: no message
    };
    const Case cases[] = {
        {"denied", [](WorkerSignIn& t) { auto s = t.emu.oauth(); s.deny = true; t.emu.set_oauth(s); },
         SignInError::denied("access_denied")},
        {"no refresh token",
         [](WorkerSignIn& t) { auto s = t.emu.oauth(); s.issue_refresh_token = false; t.emu.set_oauth(s); },
         SignInError::no_refresh_token()},
        {"timed out",
         [](WorkerSignIn& t) {
             t.browser_stays_open();
             t.w.endpoints.sign_in_timeout = 300ms;
         },
         SignInError::timed_out()},
        {"cancelled twice",
         [](WorkerSignIn& t) {
             t.browser_stays_open();
             // The second cancel finds the sign-in already ending. It must cause neither a message
             // nor a second change of state.
             t.send_when_opened({command::CancelSignIn{}, command::CancelSignIn{}});
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so whatever an earlier row changed in the emulator or the
        // endpoints is set back here.
        emu.set_oauth(velmora::testing::OAuthSettings{});
        w.endpoints.sign_in_timeout = SIGN_IN_TIMEOUT;
        w.endpoints.open_browser = [this](const std::string& url) { return browser.opener()(url); };
        // Signed in already: a failed switch keeps the old connection.
        ASSERT_TRUE(w.build_engine(emu.issue_refresh_token()));
        // Kept to compare identity later: an engine rebuilt with the same settings would count as
        // a failure too.
        engine::SyncEngine* running = w.engine.get();
        keys->token = "1//old-grant";
        set_state(status::SyncState::Synced, "old message");
        // Has to come before arrange. send_when_opened waits for this count to leave 0, so a count
        // left over from an earlier row would send the cancels before the browser opens.
        opens = 0;
        c.arrange(*this);

        ASSERT_TRUE(w.complete_sign_in(rx));
        sends_done();
        // Whether the second cancel was read or is still in the channel depends on timing, so the
        // channel is emptied; a leftover would reach the next sign-in.
        while (rx.try_recv()) {
        }
        auto s = status->snapshot();
        EXPECT_EQ(s.state, status::SyncState::Synced);
        if (c.shown) {
            EXPECT_EQ(s.message, messages::Msg::sign_in_error(config::Language::En, *c.shown));
        } else {
            EXPECT_EQ(s.message, std::nullopt);
        }
        EXPECT_EQ(w.engine.get(), running);
        EXPECT_EQ(keys->token, "1//old-grant");
        EXPECT_EQ(meta(database::kMetaAccountEmail), std::nullopt);
        EXPECT_FALSE(w.next_sync);
    }
}

// Commands read during the browser step are held back for later. A shutdown drops those before it
// and leaves those after it in the channel, and the state stays SigningIn because the previous one
// isn't put back.
TEST_F(WorkerSignIn, ShutdownDuringTheBrowserStepStopsTheWorker) {
    browser_stays_open();
    set_state(status::SyncState::LocalOnly);
    SyncConfig dropped = base_config();
    dropped.device_label = "dropped";
    send_when_opened({command::SyncNow{}, command::UpdateSettings{dropped}, command::Shutdown{},
                      command::LocalChanged{}});
    EXPECT_FALSE(w.complete_sign_in(rx));
    // Waits until all four commands are sent. Otherwise the last one might not be in the channel
    // yet when try_recv looks for it.
    sends_done();
    EXPECT_EQ(w.config.device_label, "test-device") << "held-back commands are dropped";
    EXPECT_EQ(status->snapshot().state, status::SyncState::SigningIn);
    EXPECT_FALSE(w.engine);
    EXPECT_EQ(keys->saves, 0);
    auto left = rx.try_recv();
    ASSERT_TRUE(left) << "commands after the shutdown are not read";
    EXPECT_TRUE(std::holds_alternative<command::LocalChanged>(*left));
}

TEST_F(WorkerSignIn, ClosedChannelDuringTheBrowserStepStopsTheWorker) {
    browser_stays_open();
    auto sent = std::async(std::launch::async, [this] {
        while (opens == 0) std::this_thread::sleep_for(5ms);
        // Moving the sender into a local destroys it at the end of the lambda. That closes the
        // channel, which the worker has to take like a shutdown.
        utils::Sender<Command> gone = std::move(tx);
    });
    EXPECT_FALSE(w.complete_sign_in(rx));
    sent.get();
    EXPECT_FALSE(w.engine);
    EXPECT_EQ(keys->saves, 0);
}

TEST_F(WorkerSignIn, ShutdownDuringTheCodeExchangeDropsTheTokens) {
    // Holds the token answer back long enough for the shutdown to arrive while the exchange is
    // still running.
    emu.push_fault(Fault::on("POST", "/token").delayed(800ms));
    auto sent = std::async(std::launch::async, [this] {
        // Once the browser has come back, the code is being exchanged.
        const auto limit = Clock::now() + 30s;
        while (!browser.opened() && Clock::now() < limit) std::this_thread::sleep_for(5ms);
        EXPECT_EQ(browser.visit().page_status, 200);
        tx.send(command::Shutdown{});
    });
    EXPECT_FALSE(w.complete_sign_in(rx));
    sent.get();
    EXPECT_EQ(emu.count("POST", "/token"), 1u) << "the exchange ran to its end";
    // The exchange finished, but its tokens must go nowhere: no engine, no keychain entry, no
    // stored address and no account query.
    EXPECT_FALSE(w.engine);
    EXPECT_EQ(keys->saves, 0);
    EXPECT_EQ(meta(database::kMetaAccountEmail), std::nullopt);
    EXPECT_EQ(emu.count("GET", "/drive/v3/about"), 0u);
    EXPECT_EQ(status->snapshot().state, status::SyncState::SigningIn);
}

// Both settings are read while the browser is open but applied only once the sign-in has ended.
// The second must win, which shows that the order was kept.
TEST_F(WorkerSignIn, CommandsOfTheBrowserStepAreReplayedInOrderAfterward) {
    browser_stays_open();
    // Bounds the wait in case the cancel doesn't arrive.
    w.endpoints.sign_in_timeout = 2s;
    SyncConfig first = base_config();
    first.device_label = "first";
    SyncConfig second = base_config();
    second.device_label = "second";
    second.language = config::Language::Zh;
    send_when_opened({command::UpdateSettings{first}, command::UpdateSettings{second}, command::CancelSignIn{}});
    ASSERT_TRUE(w.complete_sign_in(rx));
    sends_done();
    // The sign-in spoke English (its language was taken at the start);
    // the settings were taken over afterwards, the second one last.
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly);
    EXPECT_EQ(w.config.device_label, "second");
    EXPECT_EQ(w.config.language, config::Language::Zh);
    // The channel must be empty: the replay handles the commands itself and doesn't put them back.
    EXPECT_FALSE(rx.try_recv());
}

// A sign-in request read while one is running is held back like other commands, so the second
// sign-in starts after the first was refused, inside the same complete_sign_in call.
TEST_F(WorkerSignIn, SignInDuringTheBrowserStepRunsASecondSignIn) {
    auto settings = emu.oauth();
    settings.deny = true;
    emu.set_oauth(settings);
    // The consent page takes its time, so the second request is read
    // while the first sign-in still waits.
    emu.push_fault(Fault::on("GET", "/o/oauth2/v2/auth").delayed(300ms));
    // The first visit is refused; the second sign-in then succeeds.
    w.endpoints.open_browser = [this](const std::string& url) -> Status {
        // The first opening queues the second request and is then refused. The second opening can
        // only come from the replay, and it lifts the refusal before visiting the page.
        if (++opens == 1) {
            tx.send(command::SignIn{});
        } else {
            auto s = emu.oauth();
            s.deny = false;
            emu.set_oauth(s);
        }
        return browser.opener()(url);
    };
    ASSERT_TRUE(w.complete_sign_in(rx));
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(status->snapshot().state, status::SyncState::Connected);
    // The refusal of the first sign-in left a message, which the second one has to clear.
    EXPECT_EQ(status->snapshot().message, std::nullopt);
    EXPECT_TRUE(w.engine);
    EXPECT_TRUE(keys->token);
}

// The address stored by the last sign-in is compared with the new one, and the mapping is dropped
// only if both exist and differ. A first sign-in has nothing to compare with and keeps it.
TEST_F(WorkerSignIn, AccountChangeResetsTheMapping) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool reset;
    };
    const Case cases[] = {
        {"first sign-in", std::nullopt, false},
        {"same account", "user@example.com", false},
        {"other account", "old@example.com", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(database::delete_meta(*w.db, database::kMetaAccountEmail));
        if (c.stored) {
            ASSERT_TRUE(database::set_meta(*w.db, database::kMetaAccountEmail, *c.stored));
        }
        // The root folder id stands in for the whole mapping: it is gone after a reset and still
        // there otherwise.
        ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
        // The log grows from row to row, so only the difference counts: one new entry for a
        // changed account, none for the others.
        const auto rows = log_rows().size();

        ASSERT_TRUE(w.complete_sign_in(rx));
        EXPECT_EQ(status->snapshot().state, status::SyncState::Connected);
        EXPECT_EQ(meta(database::kMetaAccountEmail), "user@example.com");
        EXPECT_EQ(meta(database::kMetaRootFolderId).has_value(), !c.reset);
        auto log = log_rows();
        ASSERT_EQ(log.size(), rows + (c.reset ? 1 : 0));
        if (c.reset) {
            EXPECT_EQ(log.front().level, database::LogLevel::Info);
            EXPECT_EQ(log.front().message, messages::Msg::account_changed(config::Language::En, "old@example.com",
                                                                          "user@example.com"));
        }
        // The engine that stays sees the reset mapping too.
        ASSERT_TRUE(w.engine);
        // Read through the engine's own database access and not through w.db, since this is where
        // the next sync would look.
        auto root = database::get_meta(steps(*w.engine).db(), database::kMetaRootFolderId);
        ASSERT_TRUE(root.ok());
        EXPECT_EQ(root->has_value(), !c.reset);
    }
}

// Without the address nobody can tell whether the mapping belongs to the new account. The sign-in
// therefore has to fail before it replaces the engine, the token or the stored address.
TEST_F(WorkerSignIn, ASignInThatCannotLearnTheAccountFailsAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(WorkerSignIn&)> arrange;
    };
    const Case cases[] = {
        {"account query fails",
         [](WorkerSignIn& t) { t.emu.push_fault(Fault::on("GET", "/drive/v3/about").status_code(404)); }},
        {"answer without an address",
         [](WorkerSignIn& t) {
             auto s = t.emu.oauth();
             s.email = "";
             t.emu.set_oauth(s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu.set_oauth(velmora::testing::OAuthSettings{});
        // Every row starts from a working sign-in, which provides the engine, the grant and the
        // address that must survive the failed one.
        ASSERT_TRUE(w.complete_sign_in(rx));
        ASSERT_EQ(meta(database::kMetaAccountEmail), "user@example.com");
        ASSERT_TRUE(database::set_meta(*w.db, database::kMetaRootFolderId, "root-1"));
        engine::SyncEngine* running = w.engine.get();
        const auto grant = keys->token;
        const auto saves = keys->saves;
        // The successful sign-in set a deadline. It is cleared so that one set by the failing
        // attempt would show.
        w.next_sync.reset();
        set_state(status::SyncState::Synced);

        // The user signs in to another account; Drive does not say whose.
        auto other = emu.oauth();
        other.email = "other@example.com";
        emu.set_oauth(other);
        // Must follow set_oauth(other): one of the rows edits the email in the settings, and
        // setting them afterwards would undo that.
        c.arrange(*this);
        WorkerLog logs;
        ASSERT_TRUE(w.complete_sign_in(rx));

        auto s = status->snapshot();
        EXPECT_EQ(s.state, status::SyncState::Synced);
        EXPECT_EQ(s.account, "user@example.com");
        ASSERT_TRUE(s.message);
        // Only the beginning is compared, because the reason after the colon differs between the
        // rows.
        EXPECT_TRUE(s.message->starts_with("cannot learn which Google account signed in: ")) << *s.message;
        EXPECT_NE(logs.text().find("about.get failed: "), std::string::npos) << logs.text();
        EXPECT_EQ(meta(database::kMetaAccountEmail), "user@example.com");
        EXPECT_EQ(meta(database::kMetaRootFolderId), "root-1");
        EXPECT_EQ(w.engine.get(), running);
        EXPECT_EQ(keys->token, grant);
        EXPECT_EQ(keys->saves, saves);
        EXPECT_FALSE(w.next_sync);
    }
}

// The secret is checked before the browser opens and before any request, so each attempt ends with
// only a message and the state it started from.
TEST_F(WorkerSignIn, AnEmptyClientSecretStopsTheSignInBeforeTheBrowser) {
    for (const char* secret : {"", "  "}) {
        SCOPED_TRACE(std::string("secret \"") + secret + "\"");
        w.config.client_secret = secret;
        set_state(status::SyncState::LocalOnly);
        ASSERT_TRUE(w.complete_sign_in(rx));
        auto s = status->snapshot();
        EXPECT_EQ(s.state, status::SyncState::LocalOnly);
        EXPECT_EQ(s.message, messages::Msg::sign_in_error(config::Language::En, SignInError::no_client_secret()));
        EXPECT_EQ(opens, 0);
        EXPECT_TRUE(emu.requests().empty());
        EXPECT_FALSE(w.engine);
        EXPECT_FALSE(keys->token);
    }
}

// Losing the keychain doesn't fail the sign-in. The worker is connected, the message names the
// refusal, and the refresh token lives in unsaved_refresh_token until a later sign-in can store
// one.
TEST_F(WorkerSignIn, RefusedKeychainKeepsTheTokenInMemory) {
    keys->refuse = "no Secret Service";
    ASSERT_TRUE(w.complete_sign_in(rx));
    auto s = status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::Connected);
    EXPECT_EQ(s.message, messages::Msg::no_keyring(config::Language::En, "no Secret Service"));
    ASSERT_TRUE(w.unsaved_refresh_token);
    EXPECT_TRUE(emu.refresh_token_valid(*w.unsaved_refresh_token));

    // A later change of the OAuth client rebuilds from the unsaved token.
    engine::SyncEngine* running = w.engine.get();
    SyncConfig next = base_config();
    next.client_secret = "s";
    // A changed client secret needs a new engine, and that needs the refresh token. The keychain
    // has none here, so the working Drive call below shows that the copy in memory was used.
    w.update_settings(next);
    EXPECT_NE(w.engine.get(), running);
    EXPECT_TRUE(google_drive::files::about(steps(*w.engine).drive()));

    // A successful sign-in forgets it.
    keys->refuse.reset();
    ASSERT_TRUE(w.complete_sign_in(rx));
    // With the new token stored, the copy in memory must go, or a later rebuild could pick up the
    // outdated grant.
    EXPECT_FALSE(w.unsaved_refresh_token);
    EXPECT_TRUE(keys->token);
}

// The tokens arrive, but no engine can be built with them. Nothing may be saved then, neither in
// the keychain nor in memory, and the settings held back during the browser step must still be
// applied.
TEST_F(WorkerSignIn, EngineDatabaseFailureEndsTheSignInAndStillReplays) {
    velmora::test::write_file(dir / "blocker", "x");
    // The parent of this path is a regular file, so the database can't be opened or created there.
    w.db_path = dir / "blocker" / "sync.db";
    SyncConfig next = base_config();
    next.device_label = "after";
    // The slow consent page keeps the browser step open, so the settings sent by the opener are
    // read during it.
    emu.push_fault(Fault::on("GET", "/o/oauth2/v2/auth").delayed(300ms));
    w.endpoints.open_browser = [this, next](const std::string& url) {
        tx.send(command::UpdateSettings{next});
        return browser.opener()(url);
    };
    ASSERT_TRUE(w.complete_sign_in(rx));
    auto s = status->snapshot();
    EXPECT_EQ(s.state, status::SyncState::Error);
    ASSERT_TRUE(s.message);
    EXPECT_TRUE(s.message->starts_with("sync database error: "));
    EXPECT_FALSE(w.engine);
    EXPECT_EQ(keys->saves, 0);
    EXPECT_FALSE(w.unsaved_refresh_token);
    EXPECT_EQ(w.config.device_label, "after");
}

using WorkerSignOut = WorkerSignIn;

// Signing out locally must succeed whatever becomes of the revocation. A 400 passes without a
// warning, while a 500 and a dropped connection log one; in these three rows the grant stays valid
// at the emulator.
TEST_F(WorkerSignOut, ForgetsTheConnectionAndKeepsTheAccountAddress) {
    struct Case {
        const char* name;
        bool revoke;
        std::function<void(WorkerSignOut&)> arrange;
        bool revoked;        // the grant is gone at the emulator
        bool warning;        // "revoke failed" logged
    };
    const Case cases[] = {
        {"without revocation", false, [](WorkerSignOut&) {}, false, false},
        {"with revocation", true, [](WorkerSignOut&) {}, true, false},
        {"Google answers 400", true,
         [](WorkerSignOut& t) { t.emu.push_fault(Fault::on("POST", "/revoke").status_code(400)); }, false, false},
        {"Google answers 500", true,
         [](WorkerSignOut& t) { t.emu.push_fault(Fault::on("POST", "/revoke").status_code(500)); }, false, true},
        {"offline", true,
         [](WorkerSignOut& t) { t.emu.push_fault(Fault::on("POST", "/revoke").dropped().repeat(3)); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults left unused by the row before would hit the sign-in or the revocation of this
        // one.
        emu.clear_faults();
        ASSERT_TRUE(w.complete_sign_in(rx));
        ASSERT_EQ(status->snapshot().state, status::SyncState::Connected);
        // Copied now, because sign_out clears keys->token and the grant is still needed to ask the
        // emulator about it.
        const std::string grant = *keys->token;
        // Planted so that the check below shows the copy in memory is forgotten along with the
        // stored token.
        w.unsaved_refresh_token = "1//unsaved";
        c.arrange(*this);
        WorkerLog logs;
        const auto revokes = emu.count("POST", "/revoke");

        EXPECT_TRUE(w.sign_out(c.revoke));
        // Compared with > and not with an exact number, since a dropped request may be tried
        // again.
        EXPECT_EQ(emu.count("POST", "/revoke") > revokes, c.revoke);
        EXPECT_EQ(emu.refresh_token_valid(grant), !c.revoked);
        EXPECT_EQ(logs.text().find("revoke failed: ") != std::string::npos, c.warning) << logs.text();
        EXPECT_EQ(logs.text().find(grant), std::string::npos);
        EXPECT_FALSE(keys->token);
        EXPECT_FALSE(w.unsaved_refresh_token);
        EXPECT_FALSE(w.engine);
        EXPECT_FALSE(w.next_sync);
        auto s = status->snapshot();
        EXPECT_EQ(s.state, status::SyncState::LocalOnly);
        EXPECT_EQ(s.account, std::nullopt);
        EXPECT_EQ(s.message, std::nullopt);
        EXPECT_EQ(s.pending, 0u);
        // The address stays on purpose: the next sign-in compares it with the new account to
        // decide whether the mapping must be reset.
        EXPECT_EQ(meta(database::kMetaAccountEmail), "user@example.com");
        auto log = log_rows();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().level, database::LogLevel::Info);
        EXPECT_EQ(log.front().message, "signed out; local notes were kept");
    }
}

// Even when revocation is asked for, there is no token to send, so no request goes out. The
// keychain entry is still removed once, and the state ends as LocalOnly.
TEST_F(WorkerSignOut, NothingStoredRevokesNothing) {
    EXPECT_TRUE(w.sign_out(true));
    EXPECT_EQ(emu.count("POST", "/revoke"), 0u);
    EXPECT_FALSE(keys->token);
    EXPECT_EQ(keys->removes, 1);
    EXPECT_EQ(status->snapshot().state, status::SyncState::LocalOnly);
}

// With no engine running, the grant has to come from the keychain or from memory. It must be read
// and revoked before the deletion, because afterwards nobody would know it any more.
TEST_F(WorkerSignOut, WithoutAnEngineTheStoredGrantIsRevokedBeforeItIsDeleted) {
    struct Case {
        const char* name;
        bool in_keychain;  // else only in memory (the keychain refused it)
        bool revoke;
    };
    const Case cases[] = {
        {"stored in the keychain", true, true},
        {"kept in memory", false, true},
        {"no revocation asked", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string grant = emu.issue_refresh_token();
        keys->token.reset();
        if (c.in_keychain) keys->token = grant;
        else w.unsaved_refresh_token = grant;
        const auto revokes = emu.count("POST", "/revoke");
        std::optional<std::size_t> revokes_when_deleted;
        // Built anew for each row, so the wrapper below goes around the plain remove and not
        // around the wrapper of the row before.
        w.keychain = memory_keychain(keys);
        // The capture copies the old remove before the assignment replaces it, so the wrapper
        // calls the original and not itself. It notes how many revocations had been sent at the
        // moment of deletion.
        w.keychain.remove = [&, remove = w.keychain.remove] {
            revokes_when_deleted = emu.count("POST", "/revoke") - revokes;
            return remove();
        };
        ASSERT_FALSE(w.engine);

        EXPECT_TRUE(w.sign_out(c.revoke));
        // This is the check of the order: had the deletion come first, the count would be 0 even
        // with revocation asked for.
        EXPECT_EQ(revokes_when_deleted, c.revoke ? 1u : 0u);
        EXPECT_EQ(emu.refresh_token_valid(grant), !c.revoke);
        if (c.revoke) {
            // The last request must carry the refresh token itself and nothing else in its form.
            EXPECT_EQ(emu.requests().back().form(), (std::vector<std::pair<std::string, std::string>>{{"token", grant}}));
        }
        EXPECT_FALSE(keys->token);
        EXPECT_FALSE(w.unsaved_refresh_token);
    }
}

}  // namespace
}  // namespace velmora::sync::worker::test
