// The account buttons of the Cloud Sync section: which are shown and
// enabled for each sync state, and what each one sends.
#include <gtest/gtest.h>

#include "panels_app_fixture.hpp"
#include "ui/panels/sync_status/account_block.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace as = velmora::ui::sync_status;
using velmora::sync::status::SyncState;

namespace {

// Reduces the buttons to their labels, so one comparison checks both which buttons are there and
// their order. Whether they are enabled is checked apart from that.
std::vector<Text> texts(const std::vector<as::AccountButton>& b) {
    std::vector<Text> out;
    for (const auto& x : b) out.push_back(x.text);
    return out;
}

}  // namespace

// The paused flag only swaps Pause for Resume in the Synced row. Error and Syncing offer no way to
// change the account, while AuthRequired offers the sign-in in that place.
TEST(AccountButtons, PerState) {
    struct Case {
        SyncState state;
        bool paused;
        std::vector<Text> texts;
    } cases[] = {
        {SyncState::LocalOnly, false, {Text::SignInWithGoogle}},
        {SyncState::SigningIn, false, {Text::CancelSignIn}},
        {SyncState::Connected, false, {Text::SyncNow, Text::Pause, Text::SwitchAccount, Text::SignOut}},
        {SyncState::Synced, true, {Text::SyncNow, Text::Resume, Text::SwitchAccount, Text::SignOut}},
        {SyncState::AuthRequired, false, {Text::SyncNow, Text::Pause, Text::SignInWithGoogle, Text::SignOut}},
        {SyncState::Error, false, {Text::SyncNow, Text::Pause, Text::SignOut}},
        {SyncState::Syncing, false, {Text::SyncNow, Text::Pause, Text::SignOut}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(as::account_buttons(c.state, true, c.paused)), c.texts);

    // The second argument decides whether the sign-in button can be pressed; when it is false the
    // button is still in the list, but disabled.
    EXPECT_FALSE(as::account_buttons(SyncState::LocalOnly, false, false)[0].enabled);
    EXPECT_TRUE(as::account_buttons(SyncState::LocalOnly, true, false)[0].enabled);
    // Sync Now comes first in these states, hence the index 0. It stays visible but disabled while
    // a run is going on, and also while sync is paused.
    EXPECT_FALSE(as::account_buttons(SyncState::Syncing, true, false)[0].enabled);  // Sync Now
    EXPECT_FALSE(as::account_buttons(SyncState::Synced, true, true)[0].enabled);
    EXPECT_TRUE(as::account_buttons(SyncState::Synced, true, false)[0].enabled);
}

class AccountPress : public PanelsFixture {};

// The worker has to be attached before the first press, so that there is something to receive the
// commands. commands() hands over what was sent since the last call, which is why the later checks
// expect one command and then none, not a growing list.
TEST_F(AccountPress, ButtonsSendTheWorkersCommands) {
    attach_worker();
    velmora::app::press_account(*app, as::AccountCommand::SignIn);
    velmora::app::press_account(*app, as::AccountCommand::CancelSignIn);
    velmora::app::press_account(*app, as::AccountCommand::SyncNow);
    auto sent = commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::SignIn>(sent[0]));
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::CancelSignIn>(sent[1]));
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::SyncNow>(sent[2]));

    // Pause flips the live setting at once and tells the worker.
    velmora::app::press_account(*app, as::AccountCommand::TogglePause);
    EXPECT_TRUE(app->settings.sync.paused);
    EXPECT_TRUE(app->settings_dirty);
    sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    // The command carries the new value, not a request to flip, so it must match the setting just
    // changed.
    EXPECT_TRUE(std::get<sync::worker::command::SetPaused>(sent[0]).paused);

    // Sign Out asks first and sends nothing yet.
    velmora::app::press_account(*app, as::AccountCommand::SignOut);
    EXPECT_TRUE(dialog_as<app::dialogs::kind::SignOut>());
    EXPECT_TRUE(commands().empty());
}
