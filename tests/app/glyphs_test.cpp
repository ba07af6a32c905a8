// What the window draws with the real fonts, fed with clicks and typing
// as a user gives them: every glyph of the tree's menus and of the Move
// dialog, Chinese typed or composed in a dialog's field, and the editor's
// font after its size changed by any path.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "click_fixture.hpp"
#include "legacy/scan.hpp"
#include "ui/panels/dialogs.hpp"
#include "app/tree_choices.hpp"
#include "ui/fonts/fonts.hpp"
#include "app/settings_apply.hpp"
#include "ui/widgets/text_input.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::ui::dialogs;
namespace fonts = velmora::ui::fonts;

namespace {

// Characters that no interface text holds, so they reach the atlas only
// by being typed.
constexpr const char* kTyped = "貓鯨鱷";

class Glyphs : public ClickFixture {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        if (!restart_with_real_fonts()) GTEST_SKIP() << "no CJK font on this system";
    }

    // Glyphs of the last frame drawn with the replacement glyph, the one
    // ImGui draws for every character it has no glyph for. A glyph cut at
    // a clip edge has its texture corner moved inward, so a quad counts
    // when its corner lies anywhere in that glyph's part of the texture.
    static int replacement_quads() {
        const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        std::vector<ImRect> boxes;
        for (const ImFont* f : atlas->Fonts)
            if (const ImFontGlyph* g = f->FindGlyphNoFallback(0xFFFD)) boxes.emplace_back(g->U0, g->V0, g->U1, g->V1);
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const auto& vertices = data->CmdLists[l]->VtxBuffer;
            for (int i = 0; i < vertices.Size; ++i)
                for (const ImRect& box : boxes) n += box.Contains(vertices[i].uv);
        }
        return n;
    }

    static bool in_atlas(const std::string& utf8) {
        const ImFont* f = fonts::font_set().regular;
        for (std::size_t i = 0; i < utf8.size(); i += 3) {
            unsigned int c = 0;
            ImTextCharFromUtf8(&c, utf8.c_str() + i, nullptr);
            if (!f->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(Glyphs, TheTreeMenusDrawEveryIconGlyph) {
    write("a.txt", "A");
    std::filesystem::create_directories(note_path("docs"));
    app->refresh_tree();
    drain(1);
    frames(2);
    for (const std::string row : {"a.txt", "docs"}) {
        SCOPED_TRACE(row);
        click(tree_row(row), 1);
        frames(2);
        ASSERT_TRUE(ImGui::IsPopupOpen(tree_menu_id(row), ImGuiPopupFlags_None));
        EXPECT_EQ(replacement_quads(), 0);
        click(ImVec2(700, 400));  // beside the menu, in the empty note area
        EXPECT_FALSE(ImGui::IsPopupOpen(tree_menu_id(row), ImGuiPopupFlags_None));
    }
}

TEST_F(Glyphs, TheMoveDialogDrawsItsFolderGlyphsAndNames) {
    write("a.txt", "A");
    // A folder inside a collapsed one, whose name the tree has not drawn.
    std::filesystem::create_directories(note_path("docs/鱈魚夾"));
    app->refresh_tree();
    drain(1);
    app::file_tree::carry_out(*app, {app::file_tree::action::MoveTo{rel("a.txt")}});
    ASSERT_TRUE(dialog_as<dlg::kind::MoveTo>());
    ASSERT_EQ(dialog_as<dlg::kind::MoveTo>()->targets.size(), 2u);
    frames(3);
    ASSERT_TRUE(dialog_shown());
    EXPECT_EQ(replacement_quads(), 0);
}

TEST_F(Glyphs, ChineseTypedIntoADialogFieldIsDrawn) {
    write("a.txt", "A");
    app->refresh_tree();
    drain(1);
    const std::pair<const char*, std::function<void()>> prompts[] = {
        {"new note", [&] { app->prompt_new_note(std::nullopt); }},
        {"new folder", [&] { app->prompt_new_folder(std::nullopt); }},
        {"rename", [&] { app::file_tree::carry_out(*app, {app::file_tree::action::Rename{rel("a.txt")}}); }},
    };
    for (const auto& [name, open] : prompts) {
        SCOPED_TRACE(name);
        open();
        frames(2);
        ASSERT_TRUE(dialog_shown());
        type(kTyped);
        frames(2);
        auto* prompt = dialog_as<dlg::kind::NamePrompt>();
        ASSERT_TRUE(prompt);
        EXPECT_NE(prompt->text.find(kTyped), std::string::npos);
        EXPECT_TRUE(in_atlas(kTyped));
        EXPECT_EQ(replacement_quads(), 0);
        app->dialog.close();
        frames(2);
    }
}

TEST_F(Glyphs, ACompositionInADialogFieldShowsAtItsCaret) {
    app->prompt_new_note(std::nullopt);
    frames(2);
    ASSERT_TRUE(dialog_shown());
    ui::text_input::end_frame();
    const std::string composing = "鯨魚";
    ui::text_input::set_composition(composing, 2);
    frames(2);
    const auto ime = ui::text_input::end_frame();
    ui::text_input::set_composition("", 0);
    EXPECT_TRUE(in_atlas(composing));
    EXPECT_EQ(replacement_quads(), 0);
    ASSERT_TRUE(ime) << "the input method is told where the field's caret is";
    const ImGuiWindow* w = window("##velm-dialog");
    EXPECT_GE(ime->x, w->Pos.x);
    EXPECT_LE(ime->x + ime->w, w->Pos.x + w->Size.x);
    EXPECT_GE(ime->y, w->Pos.y);
    EXPECT_LE(ime->y + ime->h, w->Pos.y + w->Size.y);
    EXPECT_GT(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0) << "the composition is drawn";
}

TEST_F(Glyphs, EveryPathThatChangesTheSizeRebuildsTheEditorFont) {
    const std::pair<const char*, std::function<void(float)>> paths[] = {
        {"settings ok", [&](float size) {
             config::Settings next = app->settings;
             next.font_size = size;
             app::settings_view::apply_settings_copy(*app, next);
         }},
        {"legacy import", [&](float size) {
             dlg::kind::ImportLegacy d;
             d.scan.config = legacy::LegacyConfig{{}, size, std::nullopt};
             dlg::answer_import(*app, d, false);
         }},
    };
    float size = 20;
    for (const auto& [name, change] : paths) {
        SCOPED_TRACE(name);
        size += 4;
        change(size);
        frames(2);
        ASSERT_EQ(app->settings.font_size, size);
        EXPECT_FALSE(fonts::rebuild_needed());
        EXPECT_FLOAT_EQ(fonts::font_set().editor->FontSize, size) << "the editor's glyphs are baked at its size";
    }
    drain(1);  // the import's job
}
