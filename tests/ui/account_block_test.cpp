// The account buttons of the Cloud Sync section: which are shown and
// enabled for each sync state, and what each one sends.
#include <gtest/gtest.h>

#include "panels_app_fixture.hpp"
#include "ui/sync_status/account_block.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace as = velmora::ui::sync_status;
using velmora::sync::status::SyncState;

namespace {

std::vector<std::size_t> texts(const std::vector<as::AccountButton>& b) {
    std::vector<std::size_t> out;
    for (const auto& x : b) out.push_back(x.text);
    return out;
}

}  // namespace

TEST(AccountButtons, PerState) {
    struct Case {
        SyncState state;
        bool paused;
        std::vector<std::size_t> texts;
    } cases[] = {
        {SyncState::LocalOnly, false, {131}},
        {SyncState::SigningIn, false, {134}},
        {SyncState::Connected, false, {128, 129, 133, 132}},
        {SyncState::Synced, true, {128, 130, 133, 132}},
        {SyncState::AuthRequired, false, {128, 129, 131, 132}},
        {SyncState::Error, false, {128, 129, 132}},
        {SyncState::Syncing, false, {128, 129, 132}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(as::account_buttons(c.state, true, c.paused)), c.texts);

    EXPECT_FALSE(as::account_buttons(SyncState::LocalOnly, false, false)[0].enabled);
    EXPECT_TRUE(as::account_buttons(SyncState::LocalOnly, true, false)[0].enabled);
    EXPECT_FALSE(as::account_buttons(SyncState::Syncing, true, false)[0].enabled);  // Sync Now
    EXPECT_FALSE(as::account_buttons(SyncState::Synced, true, true)[0].enabled);
    EXPECT_TRUE(as::account_buttons(SyncState::Synced, true, false)[0].enabled);
}

class AccountPress : public PanelsFixture {};

TEST_F(AccountPress, ButtonsSendTheWorkersCommands) {
    attach_worker();
    as::press(*app, as::AccountCommand::SignIn);
    as::press(*app, as::AccountCommand::CancelSignIn);
    as::press(*app, as::AccountCommand::SyncNow);
    auto sent = commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::SignIn>(sent[0]));
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::CancelSignIn>(sent[1]));
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::SyncNow>(sent[2]));

    // Pause flips the live setting at once and tells the worker.
    as::press(*app, as::AccountCommand::TogglePause);
    EXPECT_TRUE(app->settings.sync.paused);
    EXPECT_TRUE(app->settings_dirty);
    sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::get<sync::worker::command::SetPaused>(sent[0]).paused);

    // Sign Out asks first and sends nothing yet.
    as::press(*app, as::AccountCommand::SignOut);
    EXPECT_TRUE(dialog_as<ui::dialogs::kind::SignOut>());
    EXPECT_TRUE(commands().empty());
}
