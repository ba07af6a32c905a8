// Every right-click menu of the window as a user meets it, through
// presses and releases in separate frames: its items keep off the border
// and none is cut, Escape closes it, a right-click elsewhere opens the
// menu of the place clicked at once, and its icons show at one size.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/tree_actions.hpp"
#include "click_fixture.hpp"
#include "ui/fonts/fonts.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

// The least space between a menu's border and its items.
constexpr float kLeastPadding = 4;

// A place of the window with a right-click menu.
struct MenuPlace {
    const char* name;
    std::function<ImVec2()> where;   // a point of the place, on screen
    std::function<ImGuiID()> menu;   // the menu's popup id
    Text last_item;                  // the label of the menu's last item
};

class Menus : public ClickFixture {
protected:
    // A note "a.txt" (open), a note "b.txt" and a folder "docs"; the
    // search panel shown.
    void notes_and_folder() {
        app->settings.show_search_panel = true;
        write("a.txt", "alpha beta");
        write("b.txt", "B");
        std::filesystem::create_directories(note_path("docs"));
        app->refresh_tree();
        drain(1);
        app->load_file(rel("a.txt"));
        frames(3);
    }
    std::string t(Text id) const { return std::string(app->tr()[id]); }

    bool another_frame_owed() {
        const auto delay = toolkit->repaint_delay(headless->now());
        return delay && *delay <= 0;
    }
    static ImGuiWindow* tree_list() { return child("##tree", "##tree-scroll"); }
    static bool open(ImGuiID menu) { return ImGui::IsPopupOpen(menu, ImGuiPopupFlags_None); }
    // The window of the open menu.
    static ImGuiWindow* menu_window() {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }

    std::vector<MenuPlace> places() {
        // Where the rows lie is taken before any menu opens.
        const ImVec2 note = tree_row("a.txt"), folder = tree_row("docs");
        return {
            {"tree note row", [=] { return note; }, [this] { return tree_menu_id("a.txt"); },
             Text::ShowInFileManager},
            {"tree folder row", [=] { return folder; }, [this] { return tree_menu_id("docs"); },
             Text::ShowInFileManager},
            {"tree background",
             [] {
                 const ImRect r = tree_list()->Rect();
                 return ImVec2(r.GetCenter().x, r.Max.y - 12);
             },
             [] { return id_in(tree_list(), {"##background-menu"}); }, Text::NewFolder},
            {"editor", [] { return window("##note")->Rect().GetCenter(); },
             [] { return id_in(window("##note"), {"##editor-menu"}); }, Text::SelectAll},
            {"search keyword", [] { return child("##search", "##keyword-area")->Rect().GetCenter(); },
             [] { return id_in(window("##search"), {"##keyword-menu"}); }, Text::SelectAll},
        };
    }
};

}  // namespace

TEST_F(Menus, EveryMenuHoldsItsItemsInsideItsPaddingClosesOnEscapeAndGivesWayToTheNextRightClick) {
    notes_and_folder();
    const std::vector<MenuPlace> table = places();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MenuPlace& place = table[i];
        SCOPED_TRACE(place.name);
        click(place.where(), 1);
        frame();
        ASSERT_TRUE(open(place.menu())) << "a right-click opens the menu";
        ImGuiWindow* w = menu_window();
        ASSERT_TRUE(w);

        const ImRect last = screen_rect_of(w, id_in(w, {t(place.last_item)}));
        const ImRect inner = w->InnerRect;
        EXPECT_GE(last.Min.x, inner.Min.x + kLeastPadding);
        EXPECT_GE(last.Min.y, inner.Min.y + kLeastPadding);
        EXPECT_LE(last.Max.x, inner.Max.x - kLeastPadding);
        EXPECT_LE(last.Max.y, inner.Max.y - kLeastPadding);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        EXPECT_TRUE(ImRect(ImVec2(0, 0), display).Contains(w->Rect())) << "the menu lies on the screen";

        key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(open(place.menu())) << "Escape closes the menu";

        // With this menu open, a right-click on the next place opens its
        // menu in place of this one.
        const MenuPlace& next = table[(i + 1) % table.size()];
        click(place.where(), 1);
        ASSERT_TRUE(open(place.menu()));
        click(next.where(), 1);
        EXPECT_FALSE(open(place.menu()));
        EXPECT_TRUE(open(next.menu())) << "the right-click on " << next.name << " opens its menu";
        key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(open(next.menu()));
    }
}

TEST_F(Menus, ARightClickOnAnotherRowWithAMenuOpenOpensTheMenuThatActsOnThatRow) {
    notes_and_folder();
    const ImVec2 a = tree_row("a.txt"), b = tree_row("b.txt");
    click(a, 1);
    frame();
    ASSERT_TRUE(open(tree_menu_id("a.txt")));
    ASSERT_FALSE(another_frame_owed());
    // The press alone: its frame asks for the one that shows the new
    // menu, as the window draws only on input.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = b;
    io.MouseDown[1] = true;
    frame();
    EXPECT_TRUE(another_frame_owed());
    io.MouseDown[1] = false;
    frame();
    ASSERT_TRUE(open(tree_menu_id("b.txt")));
    EXPECT_FALSE(open(tree_menu_id("a.txt")));
    frame();
    ImGuiWindow* w = menu_window();
    ASSERT_TRUE(w);
    click(screen_rect_of(w, id_in(w, {t(Text::Rename)})).GetCenter());
    auto* prompt = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(prompt);
    const auto* target = std::get_if<dlg::target::Rename>(&prompt->target);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path.str(), "b.txt");
    EXPECT_EQ(prompt->text, "b");
}

namespace {

// The same window drawn with the real fonts, where the icons come from
// faces of different sizes.
class MenuIcons : public Menus {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        if (!restart_with_real_fonts()) GTEST_SKIP() << "no CJK font on this system";
    }

    // A glyph's quad drawn in `w`: the first one whose texture corner is
    // that of character `c` in any font of the atlas; and where the pen
    // stood when it was drawn (the quad's left less the glyph's offset).
    struct Drawn {
        ImRect quad;
        float pen_x = 0;
    };
    static std::optional<Drawn> drawn(const ImGuiWindow* w, ImWchar c) {
        const auto& v = w->DrawList->VtxBuffer;
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(c);
            if (!g) continue;
            for (int i = 0; i + 2 < v.Size; ++i)
                if (v[i].uv.x == g->U0 && v[i].uv.y == g->V0) {
                    const ImRect quad(v[i].pos, v[i + 2].pos);
                    const float scale = quad.GetWidth() / std::max(1e-3f, g->X1 - g->X0);
                    return Drawn{quad, quad.Min.x - g->X0 * scale};
                }
        }
        return std::nullopt;
    }
    static ImWchar first_char(const std::string& text) {
        const std::string drawn = ui::fonts::drawable(text);
        unsigned int c = 0;
        ImTextCharFromUtf8(&c, drawn.c_str(), nullptr);
        return static_cast<ImWchar>(c);
    }
};

}  // namespace

TEST_F(MenuIcons, TheIconsOfAMenuShowAtOneSizeAndItsLabelsStartInOneColumn) {
    notes_and_folder();
    click(tree_row("a.txt"), 1);
    frames(3);
    ASSERT_TRUE(open(tree_menu_id("a.txt")));
    ImGuiWindow* w = menu_window();
    ASSERT_TRUE(w);
    std::vector<float> label_x, icon_side;
    for (const auto& entry : app::file_tree::file_menu(rel("a.txt"))) {
        const std::string label(app->tr()[entry.text]);
        SCOPED_TRACE(label);
        const auto text = drawn(w, first_char(label)), icon = drawn(w, first_char(std::string(entry.glyph)));
        ASSERT_TRUE(text) << "label drawn";
        ASSERT_TRUE(icon) << "icon drawn whole (not cut at the border)";
        label_x.push_back(text->pen_x);
        icon_side.push_back(std::max(icon->quad.GetWidth(), icon->quad.GetHeight()));
        EXPECT_LT(icon->quad.Max.x, text->quad.Min.x) << "the icon lies left of its label";
    }
    for (std::size_t i = 1; i < label_x.size(); ++i) {
        EXPECT_NEAR(label_x[i], label_x[0], 0.5f) << "label " << i;
        EXPECT_NEAR(icon_side[i], icon_side[0], 1.0f) << "icon " << i;
    }
}
