// The sync indicator and the Cloud Sync window's rows, notes and log,
// decided without a window; plus drawn frames of both in every state.
#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "ui/shell/headless.hpp"
#include "ui/panels/sync_status.hpp"
#include "ui/shell/theme.hpp"

namespace velmora::ui::sync_status {
namespace {

using config::ColorScheme;
using config::Language;

// Offline, Paused and Error append the pending count in brackets, and Offline shows that a count
// of 0 leaves the bare word. Syncing and SigningIn carry the "⟳ " prefix and drop the count.
TEST(SyncIndicator, LabelCarriesCountOrPrefixByState) {
    struct Case {
        SyncState state;
        std::uint64_t pending;
        const char* label;
    };
    // The rows with 7 pending prove that the count does not leak into labels that should not show
    // it.
    const Case cases[] = {
        {SyncState::Syncing, 5, "⟳ Syncing…"},
        {SyncState::SigningIn, 0, "⟳ Signing in…"},
        {SyncState::SigningIn, 4, "⟳ Signing in…"},
        {SyncState::Offline, 0, "Offline"},
        {SyncState::Offline, 3, "Offline (3)"},
        {SyncState::Paused, 2, "Sync Paused (2)"},
        {SyncState::Error, 1, "Sync Error (1)"},
        {SyncState::Conflict, 7, "Conflict"},
        {SyncState::Synced, 7, "Synced"},
        {SyncState::Connected, 7, "Google Drive Connected"},
        {SyncState::NeedsConfirmation, 7, "Needs Confirmation"},
        {SyncState::AuthRequired, 7, "Authentication Required"},
        {SyncState::LocalOnly, 7, "Local Only"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indicator_look(c.state, c.pending, Language::En, ColorScheme::Blue).label, c.label)
            << static_cast<int>(c.state) << " pending " << c.pending;
    // The count is appended in the same form after a translated label.
    EXPECT_EQ(indicator_look(SyncState::Paused, 2, Language::Zh, ColorScheme::Blue).label, "同步已暫停 (2)");
    EXPECT_EQ(indicator_look(SyncState::Syncing, 0, Language::Zh, ColorScheme::Blue).label, "⟳ 同步中…");
    EXPECT_STREQ(indicator_hover(Language::Zh), "同步");
    EXPECT_STREQ(indicator_hover(Language::En), "Sync");
}

// Signing in, Connected and Syncing take the scheme's accent. The other states have a fixed colour
// that carries a meaning, such as green for Synced, and it must not shift with the scheme.
TEST(SyncIndicator, IconsAndColoursFollowStateAndScheme) {
    using icons::Icon;
    const ImU32 grey = IM_COL32(0x88, 0x88, 0x88, 255), green = IM_COL32(0x2E, 0x9E, 0x5B, 255),
                orange = IM_COL32(0xD9, 0x8C, 0x1F, 255), red = IM_COL32(0xD0, 0x45, 0x45, 255);
    struct Case {
        SyncState state;
        Icon icon;
        ImU32 blue_colour;
    };
    const ImU32 accent_blue = IM_COL32(0x12, 0x72, 0xC0, 255);
    const Case cases[] = {
        {SyncState::LocalOnly, Icon::Local, grey},          {SyncState::SigningIn, Icon::Cloud, accent_blue},
        {SyncState::Connected, Icon::Cloud, accent_blue},   {SyncState::Syncing, Icon::Cloud, accent_blue},
        {SyncState::Synced, Icon::Cloud, green},            {SyncState::Offline, Icon::Cloud, grey},
        {SyncState::Paused, Icon::Cloud, orange},           {SyncState::Conflict, Icon::Warning, orange},
        {SyncState::AuthRequired, Icon::Warning, red},      {SyncState::Error, Icon::Warning, red},
        {SyncState::NeedsConfirmation, Icon::Warning, orange},
    };
    // The pending count is 0 here, since it matters to the label and not to the icon or colour.
    for (const auto& c : cases) {
        auto look = indicator_look(c.state, 0, Language::En, ColorScheme::Blue);
        EXPECT_EQ(look.icon, c.icon) << static_cast<int>(c.state);
        EXPECT_EQ(look.colour, c.blue_colour) << static_cast<int>(c.state);
    }
    EXPECT_EQ(state_colour(SyncState::Connected, ColorScheme::Red), IM_COL32(0xB8, 0x42, 0x4F, 255));
    EXPECT_EQ(state_colour(SyncState::Syncing, ColorScheme::Gray), IM_COL32(0x4A, 0x55, 0x63, 255));
    // Red as a scheme must not recolour Synced, or a good state would look like a failed one.
    EXPECT_EQ(state_colour(SyncState::Synced, ColorScheme::Red), green);
}

// A status without a message gives five rows, and a message adds a sixth with the latest error.
// The rows are read by position, so inserting one earlier shifts the indexes below.
TEST(CloudSyncWindow, GridRowsAndNotes) {
    sync::status::SyncStatus s;
    s.state = SyncState::Synced;
    s.account = "";
    s.pending = 4;
    auto rows = grid_rows(s, Language::En, ColorScheme::Blue);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Status:");
    EXPECT_EQ(rows[0].value, "Synced");
    EXPECT_EQ(rows[0].colour, theme::kGood);
    EXPECT_EQ(rows[1].value, "—");
    // last_sync was not set, which reads as "Never" and not as a blank.
    EXPECT_EQ(rows[2].value, "Never");
    EXPECT_EQ(rows[3].value, "4");
    EXPECT_EQ(rows[4].label, "Conflicts");
    EXPECT_EQ(rows[4].value, "0");
    EXPECT_TRUE(rows[4].conflicts_button);

    s.account = "me@example.com";
    s.message = "network down";
    // Only the number of conflicts reaches the grid, so default entries are enough.
    s.conflicts.resize(2);
    // A time that cannot be parsed is shown as it stands, so the row still tells something.
    s.last_sync = "not a time";
    rows = grid_rows(s, Language::Zh, ColorScheme::Blue);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].value, "me@example.com");
    EXPECT_EQ(rows[2].value, "not a time");
    EXPECT_EQ(rows[4].value, "2");
    EXPECT_EQ(rows[5].label, "最近錯誤");
    EXPECT_EQ(rows[5].value, "network down");
    EXPECT_EQ(rows[5].colour, theme::kFailed);

    // A default status has neither an OAuth client nor a keyring, so both warnings show at once.
    sync::status::SyncStatus local;
    auto n = window_notes(local);
    EXPECT_TRUE(n.missing_client);
    EXPECT_FALSE(n.sign_in_hint);
    EXPECT_TRUE(n.no_keyring);
    local.state = SyncState::SigningIn;
    // Setting both flags clears the two warnings, while the SigningIn state brings up the hint.
    local.oauth_configured = local.keyring_available = true;
    n = window_notes(local);
    EXPECT_FALSE(n.missing_client);
    EXPECT_TRUE(n.sign_in_hint);
    EXPECT_FALSE(n.no_keyring);
}

// The input is ordered newest first, so keeping the fifty newest means taking the front of the
// vector: rows 0 to 49 of 100 stay, in the same order.
TEST(CloudSyncWindow, LogShowsTheFiftyNewestWithExactLevelColours) {
    std::vector<sync::database::LogRow> log;
    using sync::database::LogLevel;
    for (int i = 0; i < 100; ++i) log.push_back({"stamp", LogLevel::Info, "row " + std::to_string(i)});
    // The two special levels sit at the front, within the part that is kept; further back than row
    // 49 they would be cut off and their tones left untested.
    log[0].level = LogLevel::Warn;
    log[1].level = LogLevel::Error;
    auto lines = log_lines(log);
    ASSERT_EQ(lines.size(), 50u);
    // A line is the stamp, two spaces and the message.
    EXPECT_EQ(lines[0].text, "stamp  row 0");
    EXPECT_EQ(lines[49].text, "stamp  row 49");
    EXPECT_EQ(lines[0].tone, LogTone::Warn);
    EXPECT_EQ(lines[1].tone, LogTone::Error);
    EXPECT_EQ(lines[2].tone, LogTone::Normal);
    EXPECT_TRUE(log_lines({}).empty());
}

class SyncViewsDrawn : public testing::AppFixture {};

// Nothing is asserted about the pixels. The test shows that drawing gets through each state
// without a crash and that the window stays open.
TEST_F(SyncViewsDrawn, IndicatorAndWindowDrawInEveryState) {
    Headless headless;
    app->sync_view.open_window();
    // The codes 0 to 10 are cast straight to SyncState, so a state added with a higher value needs
    // this bound raised to be drawn here.
    for (int code = 0; code <= 10; ++code) {
        // The status is written before the frame starts, so both views draw the new state in that
        // same frame.
        app->sync_view.status()->write([&](sync::status::SyncStatus& s) {
            s.state = static_cast<SyncState>(code);
            s.pending = 3;
            s.message = "boom";
            s.log = {{"2024-01-02T03:04:05Z", sync::database::LogLevel::Warn, "careful"}};
        });
        headless.frame([&] {
            // The indicator is drawn inside a host window, while window_frame is called after End
            // because it is not part of that window.
            ImGui::Begin("##top");
            indicator(*app);
            ImGui::End();
            window_frame(*app);
        });
    }
    EXPECT_TRUE(app->sync_view.window_open());
}

// state_colour gets the scheme as an argument but reads light or dark from what theme::apply last
// set. Connected in Red thus moves from B8424F to E07A86, while the fixed green of Synced stays.
TEST(SyncIndicator, AccentStatesUseTheLightAccentInTheDarkStyle) {
    theme::apply(true);
    EXPECT_EQ(state_colour(SyncState::Connected, ColorScheme::Red), IM_COL32(0xE0, 0x7A, 0x86, 255));
    EXPECT_EQ(state_colour(SyncState::Syncing, ColorScheme::Blue), IM_COL32(0x4C, 0x9F, 0xE0, 255));
    EXPECT_EQ(state_colour(SyncState::Synced, ColorScheme::Blue), IM_COL32(0x2E, 0x9E, 0x5B, 255));
    // Checks the way back, and also leaves the light style on for the tests that run later.
    theme::apply(false);
    EXPECT_EQ(state_colour(SyncState::Connected, ColorScheme::Red), IM_COL32(0xB8, 0x42, 0x4F, 255));
}

}  // namespace
}  // namespace velmora::ui::sync_status
