// Buttons of the Cloud Sync and Settings windows reach the application
// when clicked as a user clicks them: the window reports the choice and
// the application carries it out in the same frame loop.
#include <gtest/gtest.h>

#include "app/command.hpp"
#include "click_fixture.hpp"
#include "i18n/texts.hpp"

using namespace velmora;
using namespace velmora::testing;
using velmora::i18n::Text;

namespace {

class PanelChoices : public ClickFixture {
protected:
    std::string label(Text text, const char* id) { return std::string(app->tr()[text]) + id; }
    // Where a button of a window with a title bar lies: the item's place is
    // recorded below the title bar.
    ImVec2 centre_in_titled(ImGuiWindow* w, const std::string& id) {
        ImVec2 at = centre_of(w, id_in(w, {id}));
        at.y += w->TitleBarHeight();
        return at;
    }
};

}  // namespace

TEST_F(PanelChoices, PauseInTheCloudSyncWindowFlipsTheLivePauseSetting) {
    app->sync_view.status()->write([](sync::status::SyncStatus& s) {
        s.state = sync::status::SyncState::Synced;
        s.oauth_configured = true;
    });
    frames(2);
    ImGuiWindow* top = window("##top");
    ASSERT_TRUE(top);
    click(centre_of(top, id_in(top, {"##sync-indicator"})));
    ASSERT_TRUE(app->sync_view.window_open());
    frames(2);
    ImGuiWindow* w = window("###cloud-sync");
    ASSERT_TRUE(w);
    const bool paused = app->settings.sync.paused;
    click(centre_in_titled(w, label(Text::Pause, "##account1")));
    EXPECT_NE(app->settings.sync.paused, paused);
    EXPECT_TRUE(app->sync_view.window_open());
}

// Cancel closes the window and keeps the settings; OK puts the edited copy
// in force.
TEST_F(PanelChoices, TheSettingsWindowsButtonsCloseItAndKeepOrApplyTheCopy) {
    const struct {
        Text label;
        const char* id;
        bool applied;
    } cases[] = {{Text::Cancel, "##cancel", false}, {Text::Ok, "##ok", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const bool wrap = app->settings.word_wrap;
        app->carry_out(app::Act::OpenSettings);
        frames(6);
        ASSERT_TRUE(app->settings_copy);
        app->settings_copy->settings.word_wrap = !wrap;
        ImGuiWindow* w = window("###settings");
        ASSERT_TRUE(w);
        click(centre_in_titled(w, label(c.label, c.id)));
        EXPECT_FALSE(app->settings_copy);
        EXPECT_EQ(app->settings.word_wrap, c.applied ? !wrap : wrap);
    }
}
