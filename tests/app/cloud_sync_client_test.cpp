// The Cloud Sync window names the OAuth client this device signs in with,
// by the start of its ID, so that the user can compare two devices; the
// window is opened with a click on the sync indicator, as a user opens it.
#include <gtest/gtest.h>

#include "click_fixture.hpp"
#include "ui/sync_status.hpp"

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr const char* kClientId = "123456789012-abcdefghijklmnop.apps.googleusercontent.com";

class CloudSyncClient : public ClickFixture {
protected:
    // One whole-app frame; the texts it drew, in drawing order.
    std::string drawn_text() {
        std::string text;
        headless->frame([&] {
            toolkit->begin_frame(headless->now());
            ImGui::LogToBuffer();
            app->ui(*toolkit);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        closed = toolkit->end_frame_close();
        return text;
    }
    void open_window() {
        frames(2);
        ImGuiWindow* top = window("##top");
        ASSERT_TRUE(top);
        click(centre_of(top, id_in(top, {"##sync-indicator"})));
        ASSERT_TRUE(app->sync_window_open);
    }
};

}  // namespace

TEST_F(CloudSyncClient, TheWindowShowsTheStartOfTheClientIdInBothLanguages) {
    app->sync_status->write([](sync::status::SyncStatus& s) {
        s.state = sync::status::SyncState::Synced;
        s.oauth_configured = true;
        s.oauth_client_id = kClientId;
    });
    open_window();
    struct Row {
        config::Language lang;
        const char* note;
    } rows[] = {
        {config::Language::En, "This device signs in with OAuth client 123456789012… — devices with different "
                               "client IDs cannot see each other's notes in Drive."},
        {config::Language::Zh, "這台電腦以 OAuth 用戶端 123456789012… 登入。"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.lang));
        app->settings.language = row.lang;
        frame();
        const std::string text = drawn_text();
        EXPECT_NE(text.find(row.note), std::string::npos) << text;
        EXPECT_EQ(text.find("abcdefghijklmnop"), std::string::npos) << "only the start of the ID";
    }

    // Without a client there is nothing to name.
    app->sync_status->write([](sync::status::SyncStatus& s) {
        s.state = sync::status::SyncState::LocalOnly;
        s.oauth_configured = false;
        s.oauth_client_id.clear();
    });
    app->settings.language = config::Language::En;
    frame();
    const std::string text = drawn_text();
    EXPECT_EQ(text.find("OAuth client 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Google OAuth Client ID is not configured"), std::string::npos) << text;
}

TEST(CloudSyncClientId, ShownByItsFirstTwelveCharacters) {
    using ui::sync_status::client_id_start;
    EXPECT_EQ(client_id_start(kClientId), "123456789012…");
    EXPECT_EQ(client_id_start("short-id"), "short-id");
    EXPECT_EQ(client_id_start("123456789012"), "123456789012");
    EXPECT_EQ(client_id_start("1234567890123"), "123456789012…");
    EXPECT_EQ(client_id_start("雲端同步用戶端編號甲乙丙丁"), "雲端同步用戶端編號甲乙丙…");
    EXPECT_EQ(client_id_start(""), "");

    sync::status::SyncStatus s;
    s.oauth_client_id = kClientId;
    EXPECT_FALSE(ui::sync_status::client_note(s, config::Language::En)) << "not configured";
    s.oauth_configured = true;
    const auto note = ui::sync_status::client_note(s, config::Language::En);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->rfind("This device signs in with OAuth client 123456789012… — ", 0), 0u) << *note;
}
