// How the window looks, frame by frame: panels that drag, windows that
// hide what lies behind them, the modal backdrop, the line numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "click_fixture.hpp"
#include "ui/shell/theme.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

class Look : public ClickFixture {
protected:
    void use_theme(bool dark) {
        headless->toolkit()->set_theme_preference(dark ? app::ThemePreference::Dark : app::ThemePreference::Light);
        toolkit->set_theme_preference(dark ? app::ThemePreference::Dark : app::ThemePreference::Light);
    }
    // Whether any vertex of the last frame has exactly this colour.
    static bool drawn_with(ImU32 colour) {
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; data && i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    }
    // The background a window painted first, in the last frame.
    static ImU32 background_of(const ImGuiWindow* w) {
        return w && w->DrawList->VtxBuffer.Size > 0 ? w->DrawList->VtxBuffer[0].col : 0;
    }
    // A child window's background, which ImGui paints into its parent's
    // list: the colour at the child's top left corner there.
    static ImU32 child_background_of(const ImGuiWindow* w) {
        for (const ImDrawVert& v : w->ParentWindow->DrawList->VtxBuffer)
            if (v.pos.x == w->Pos.x && v.pos.y == w->Pos.y) return v.col;
        return 0;
    }
    // The editor's scroll area (its name carries the note's key).
    static ImGuiWindow* editor_area() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string(w->Name).find("##note-scroll-") != std::string::npos && w->Active) return w;
        return nullptr;
    }
    // The leftmost point drawn in `colour` in the window's own list.
    static float leftmost(const ImGuiWindow* w, ImU32 colour) {
        float x = FLT_MAX;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == colour) x = std::min(x, v.pos.x);
        return x;
    }
    // Press at `from`, move to `to`, release: each step a frame of its own.
    void drag(ImVec2 from, ImVec2 to) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = from;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MousePos = to;
        frame();
        frame();
        io.MouseDown[0] = false;
        frame();
    }
};

}  // namespace

TEST_F(Look, BothSidePanelsDragWiderAndKeepTheirWidth) {
    app->settings.show_search_panel = true;
    frames(2);
    struct Case {
        const char* window;
        const char* stored_as;
        bool right_edge;  // the edge the user drags
        float by;
    };
    const Case cases[] = {{"##tree", "left", true, 100}, {"##search", "right", false, -100}};
    for (const Case& c : cases) {
        ImGuiWindow* panel = window(c.window);
        ASSERT_TRUE(panel) << c.window;
        const float width = panel->Size.x;
        const float edge = c.right_edge ? panel->Pos.x + panel->Size.x - 2 : panel->Pos.x + 2;
        const float y = panel->Pos.y + panel->Size.y * 0.5f;
        drag(ImVec2(edge, y), ImVec2(edge + c.by, y));
        frame();
        EXPECT_NEAR(window(c.window)->Size.x, width + 100, 1) << c.window;
        EXPECT_NEAR(toolkit->panel_width(c.stored_as, 0), width + 100, 1) << c.window;
    }
    // The note panel fills what the two leave.
    const ImGuiWindow* note = window("##note");
    EXPECT_NEAR(note->Pos.x + note->Size.x, window("##search")->Pos.x, 1);
}

TEST_F(Look, TheSearchPanelStaysWithinItsWidthRange) {
    app->settings.show_search_panel = true;
    frames(2);
    ImGuiWindow* panel = window("##search");
    const float y = panel->Pos.y + panel->Size.y * 0.5f;
    drag(ImVec2(panel->Pos.x + 2, y), ImVec2(panel->Pos.x - 900, y));
    frame();
    EXPECT_NEAR(window("##search")->Size.x, 700, 1);
    drag(ImVec2(window("##search")->Pos.x + 2, y), ImVec2(window("##search")->Pos.x + 900, y));
    frame();
    EXPECT_NEAR(window("##search")->Size.x, 200, 1);
}

TEST_F(Look, FloatingWindowsAndDialogsAreOpaqueInBothThemes) {
    app->settings.show_search_panel = true;
    for (bool dark : {false, true}) {
        use_theme(dark);
        app->about_open = true;
        app->sync_view.open_window();
        app->settings_copy = app::settings_view::SettingsCopy{app->settings};
        app->dialog.show(dlg::kind::Message{"Title", "Text"});
        frames(3);
        for (const char* name : {"###about", "###cloud-sync", "###settings", "##velm-dialog"}) {
            ImGuiWindow* w = window(name);
            ASSERT_TRUE(w && w->Active) << name;
            EXPECT_EQ(background_of(w) >> IM_COL32_A_SHIFT, 255u) << name << (dark ? " (dark)" : " (light)");
        }
        app->dialog.close();
        app->about_open = false;
        app->sync_view.close_window();
        app->settings_copy.reset();
        frames(2);
    }
}

TEST_F(Look, TheBackdropHasItsColourFromTheDialogsFirstFrame) {
    for (bool dark : {false, true}) {
        use_theme(dark);
        frames(2);
        app->dialog.show(dlg::kind::Message{"Title", "Text"});
        int shown_after = 0;
        while (!dialog_shown() && shown_after < 3) {
            frame();
            ++shown_after;
        }
        ASSERT_TRUE(dialog_shown());
        EXPECT_TRUE(drawn_with(ui::theme::kBackdrop)) << (dark ? "dark" : "light") << " after " << shown_after;
        app->dialog.close();
        frames(3);
    }
}

TEST_F(Look, LineNumbersStayPutWhileTheTextScrollsSideways) {
    app->settings.word_wrap = false;
    app->settings.show_line_numbers = true;
    write("wide.txt", std::string(600, 'w') + "\nshort\n");
    app->load_file(rel("wide.txt"));
    frames(2);
    ImGuiWindow* area = editor_area();
    ASSERT_TRUE(area);
    const ImU32 grey = IM_COL32(0x88, 0x88, 0x88, 255);
    const float numbers = leftmost(area, grey);
    ASSERT_LT(numbers, FLT_MAX);
    ImGui::SetScrollX(area, 300);
    frames(2);
    ASSERT_GT(area->Scroll.x, 250);
    EXPECT_FLOAT_EQ(leftmost(area, grey), numbers);
}

TEST_F(Look, EditingShowsOnTheTextBoxBackgroundReadingOnTheEditorFill) {
    struct Case {
        bool dark;
        ImU32 reading, editing;
    };
    const Case cases[] = {{false, IM_COL32(0xE9, 0xEF, 0xF7, 255), IM_COL32(0xFF, 0xFF, 0xFF, 255)},
                          {true, IM_COL32(0x16, 0x16, 0x16, 255), IM_COL32(0x0A, 0x0A, 0x0A, 255)}};
    write("n.txt", "text");
    for (const Case& c : cases) {
        use_theme(c.dark);
        app->load_file(rel("n.txt"));
        frames(2);
        ASSERT_TRUE(editor_area());
        EXPECT_EQ(child_background_of(editor_area()), c.reading) << (c.dark ? "dark" : "light");
        app->begin_edit();
        frames(2);
        EXPECT_EQ(child_background_of(editor_area()), c.editing) << (c.dark ? "dark" : "light");
    }
}

// With the interface fonts, whose glyphs join the atlas between frames.
class LookWithFonts : public Look {
protected:
    void SetUp() override {
        Look::SetUp();
        app.reset();
        headless = std::make_unique<ui::Headless>(true);
        make_app();
    }
};

TEST_F(LookWithFonts, TheAboutWindowGrowsToItsWrappedTextsWithoutFurtherInput) {
    paths.notes_dir = paths.notes_dir / "a folder with a name long enough to wrap" / "and another one";
    app->paths = paths;
    app->about_open = true;
    // As the window loop does: the frame of the click, then only the
    // frames that were asked for.
    frame();
    for (int i = 0; i < 10; ++i) {
        const auto due = toolkit->repaint_deadline();
        if (!due || *due > headless->now() + 0.05) break;
        frame();
    }
    ImGuiWindow* about = window("###about");
    ASSERT_TRUE(about && about->Active);
    // The last text drawn ends inside the window.
    EXPECT_LE(about->DC.CursorMaxPos.y, about->Pos.y + about->Size.y - about->WindowPadding.y + 1);
    EXPECT_EQ(about->Size.x, 340);
}
