// The toolbar at the window's widths, from the smallest the window allows
// to a wide one, in both languages, drawn with the real fonts and used
// with the mouse as a user does: every button lies in the window and in
// the toolbar's visible area, nothing scrolls, hovering any button shows
// its tip, and the last buttons of the row act on a click.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "click_fixture.hpp"
#include "ui/shell/window.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;

namespace {

struct Size {
    float width;
    config::Language language;
};

std::string name_of(const ::testing::TestParamInfo<Size>& info) {
    return std::to_string(static_cast<int>(info.param.width)) +
           (info.param.language == config::Language::Zh ? "Chinese" : "English");
}

class ToolbarFit : public ClickFixture, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        app.reset();
        settings.language = GetParam().language;
        headless = std::make_unique<ui::Headless>(true, ImVec2(GetParam().width, 760));
        make_app({true, false, false});
        if (app->font_description.empty()) GTEST_SKIP() << "no CJK font on this system";
        write("n.txt", "one");
        app->load_file(rel("n.txt"));
        frames(2);
    }

    std::string_view t(Text id) const { return app->tr()[id]; }

    // Every button of the row (no conflict is open), by its caption.
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (Text id : {Text::Explorer, Text::Refresh, Text::New, Text::NewFolder, Text::Edit, Text::Save,
                        Text::Cancel})
            out.emplace_back(t(id));
        out.emplace_back("----");
        out.emplace_back("====");
        for (Text id : {Text::Copy, Text::ZoomIn, Text::ZoomOut, Text::Wrap, Text::Backup, Text::Restore,
                        Text::LanguageToggle, Text::Theme, Text::Settings, Text::About})
            out.emplace_back(t(id));
        return out;
    }

    static ImGuiWindow* toolbar() { return child("##top", "##toolbar"); }

    // The tooltip drawn in the last frame, if any, and the width of its text.
    static float tooltip_width() {
        ImGuiWindow* w = window("##Tooltip_00");
        return w && w->Active && !w->Hidden ? w->ContentSize.x : 0;
    }

    void hover(ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        frames(2);
    }

    // The item of the open popup whose label is `label`, once the popup
    // has been sized to its items.
    ImVec2 popup_item(std::string_view label) {
        frames(2);
        ImGuiContext& g = *ImGui::GetCurrentContext();
        EXPECT_FALSE(g.OpenPopupStack.empty()) << "no menu is open";
        if (g.OpenPopupStack.empty()) return {};
        ImGuiWindow* popup = g.OpenPopupStack.back().Window;
        return centre_of(popup, id_in(popup, {label}));
    }
};

TEST_P(ToolbarFit, EveryButtonLiesInTheWindowAndNothingScrolls) {
    // Without and with the Conflicts button, the row's widest form.
    for (std::size_t conflicts : {0, 12}) {
        SCOPED_TRACE(conflicts);
        app->sync_view.status()->write(
            [&](sync::status::SyncStatus& s) { s.conflicts.assign(conflicts, sync::database::ConflictRecord{}); });
        frames(2);
        std::vector<std::string> shown = captions();
        if (conflicts > 0) shown.push_back(std::string(t(Text::ConflictsButton)) + " (12)");
        ImGuiWindow* bar = toolbar();
        ASSERT_TRUE(bar);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        for (const std::string& caption : shown) {
            SCOPED_TRACE(caption);
            const ImRect r = toolbar_button_rect(caption);
            EXPECT_GE(r.Min.x, bar->Pos.x);
            EXPECT_LE(r.Max.x, bar->Pos.x + bar->Size.x);
            EXPECT_LE(r.Max.y, bar->Pos.y + bar->Size.y);
            EXPECT_GE(r.Min.x, 0);
            EXPECT_LE(r.Max.x, display.x);
        }
        EXPECT_FALSE(bar->ScrollbarX);
        EXPECT_EQ(bar->ScrollMax.x, 0);
        EXPECT_EQ(bar->Scroll.x, 0);
        // The panels below begin under the toolbar's last row.
        ImGuiWindow* tree = window("##tree");
        ASSERT_TRUE(tree);
        EXPECT_GE(tree->Pos.y, bar->Pos.y + bar->Size.y);
    }
}

TEST_P(ToolbarFit, AResizedWindowLaysTheRowOutInTheSameFrame) {
    // From this width to others and back, one frame each: what that frame
    // drew already fits, with the panels below the toolbar's rows.
    for (float width : {1400.0f, GetParam().width, 800.0f, 1024.0f, GetParam().width}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize.x = width;
        frame();
        ImGuiWindow* bar = toolbar();
        ASSERT_TRUE(bar);
        EXPECT_LE(bar->DC.CursorMaxPos.x, bar->Pos.x + bar->Size.x);
        EXPECT_LE(bar->DC.CursorMaxPos.y, bar->Pos.y + bar->Size.y);
        EXPECT_LE(bar->Pos.x + bar->Size.x, width);
        ImGuiWindow* tree = window("##tree");
        ASSERT_TRUE(tree);
        EXPECT_GE(tree->Pos.y, bar->Pos.y + bar->Size.y);
    }
}

TEST_P(ToolbarFit, HoveringAnyButtonShowsItsTip) {
    for (const std::string& caption : captions()) {
        SCOPED_TRACE(caption);
        const ImVec2 at = toolbar_button(caption);
        hover(at);
        EXPECT_GT(tooltip_width(), 10) << "no tip";
        hover(ImVec2(at.x, 400));
        EXPECT_EQ(tooltip_width(), 0) << "the tip stays away from the button";
    }
}

TEST_P(ToolbarFit, TheLastButtonsActOnAClick) {
    click(toolbar_button(t(Text::Settings)));
    EXPECT_TRUE(app->settings_copy.has_value()) << "Settings did not open";
    app->settings_copy.reset();
    frames(2);

    click(toolbar_button(t(Text::About)));
    EXPECT_TRUE(app->about_open) << "About did not open";
    app->about_open = false;
    frames(2);

    ASSERT_NE(app->settings.theme, config::ThemeChoice::Dark);
    click(toolbar_button(t(Text::Theme)));
    click(popup_item(t(Text::ThemeDark)));
    EXPECT_EQ(app->settings.theme, config::ThemeChoice::Dark) << "the Theme menu did not act";
}

INSTANTIATE_TEST_SUITE_P(Widths, ToolbarFit,
                         ::testing::Values(Size{static_cast<float>(ui::WindowOptions{}.min_width), config::Language::Zh},
                                           Size{static_cast<float>(ui::WindowOptions{}.min_width), config::Language::En},
                                           Size{800, config::Language::Zh}, Size{800, config::Language::En},
                                           Size{1024, config::Language::Zh}, Size{1024, config::Language::En},
                                           Size{1400, config::Language::Zh}, Size{1400, config::Language::En}),
                         name_of);

}  // namespace
