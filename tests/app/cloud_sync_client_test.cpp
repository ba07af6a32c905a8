// The Cloud Sync window names the OAuth client this device signs in with,
// by the start of its ID, so that the user can compare two devices; the
// window is opened with a click on the sync indicator, as a user opens it.
#include <gtest/gtest.h>

#include "click_fixture.hpp"
#include "ui/panels/sync_status.hpp"

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr const char* kClientId = "123456789012-abcdefghijklmnop.apps.googleusercontent.com";

class CloudSyncClient : public ClickFixture {
protected:
    void open_window() {
        frames(2);
        ImGuiWindow* top = window("##top");
        ASSERT_TRUE(top);
        click(centre_of(top, id_in(top, {"##sync-indicator"})));
        ASSERT_TRUE(app->sync_view.window_open());
    }
    void set_client(const std::string& id) {
        app->sync_view.status()->write([&](sync::status::SyncStatus& s) {
            s.state = sync::status::SyncState::Synced;
            s.oauth_configured = true;
            s.keyring_available = true;
            s.oauth_client_id = id;
        });
    }
    // The height of what the Cloud Sync window drew in the last frames.
    float window_content_height() {
        frames(3);
        ImGuiWindow* w = window("###cloud-sync");
        EXPECT_TRUE(w && w->Active && !w->Hidden) << "the Cloud Sync window is shown";
        return w ? w->ContentSize.y : 0.0f;
    }
};

}  // namespace

TEST_F(CloudSyncClient, TheWindowOpenedByAClickNamesTheClientInBothLanguages) {
    set_client(kClientId);
    open_window();
    for (const auto lang : {config::Language::En, config::Language::Zh}) {
        SCOPED_TRACE(static_cast<int>(lang));
        app->settings.language = lang;
        set_client(kClientId);
        const float with_note = window_content_height();
        const auto note = ui::sync_status::client_note(app->sync_view.status()->snapshot(), lang);
        ASSERT_TRUE(note);
        EXPECT_NE(note->find("123456789012…"), std::string::npos) << *note;
        EXPECT_EQ(note->find("abcdefghijklmnop"), std::string::npos) << "only the start of the ID";
        // The same window without a client to name draws one note less.
        set_client("");
        const float without = window_content_height();
        EXPECT_GT(with_note, without + 5.0f);
    }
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
    EXPECT_EQ(*note, "This device signs in with OAuth client 123456789012… — devices with different client IDs "
                     "cannot see each other's notes in Drive.");
    const auto zh = ui::sync_status::client_note(s, config::Language::Zh);
    ASSERT_TRUE(zh);
    EXPECT_EQ(zh->rfind("這台電腦以 OAuth 用戶端 123456789012… 登入。", 0), 0u) << *zh;
    s.oauth_client_id.clear();
    EXPECT_FALSE(ui::sync_status::client_note(s, config::Language::En)) << "no client to name";
}
