/*
 * Draws the note editor panel alone in a fixed ImGui window and checks how it takes up what is
 * asked of the document. Inserts and selections are left as requests and carried out while the
 * panel is drawn, so each test draws a frame between asking and checking. Positions count
 * characters, not bytes.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/app_fixture.hpp"
#include "ui/panels/editor.hpp"
#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"

using namespace velmora;

namespace {

class EditorPanel : public velmora::testing::AppFixture {
protected:
    ui::Headless h;

    void open(const std::string& name, const std::string& text) {
        write(name, text);
        app->open_file(rel(name));
        ASSERT_TRUE(app->document.doc());
    }
    void frame() {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("note");
            ui::editor::editor_panel(*app);
            ImGui::End();
        });
    }
    // Dereferenced unchecked: draw the panel before calling this.
    ui::text_box::Selection selection() { return *ui::text_box::selection(ui::editor::editor_id()); }
};

}  // namespace

TEST_F(EditorPanel, ToolbarInsertOnlyInEditModeAndCaretAfterIt) {
    open("a.txt", "ab中d");
    frame();
    // A read-only note drops the insert instead of holding it, so "XY" can't turn up once editing
    // begins.
    app->document.insert_at_caret("XY");
    frame();
    EXPECT_EQ(app->document.doc()->text, "ab中d");
    EXPECT_FALSE(app->document.requests().pending_insert);
    EXPECT_FALSE(app->document.doc()->dirty);

    app->begin_edit();
    // Start and length: an empty selection before "d". The emoji then counts as one character,
    // moving the caret from 3 to 4.
    app->document.request_selection(app::CharRange{3, 0});
    frame();
    app->document.insert_at_caret("😀");
    frame();
    frame();
    EXPECT_EQ(app->document.doc()->text, "ab中😀d");
    EXPECT_TRUE(app->document.doc()->dirty);
    EXPECT_EQ(app->document.caret().index, 4u);
    EXPECT_EQ(selection(), (ui::text_box::Selection{4, 4}));
}

TEST_F(EditorPanel, PendingSelectionsAreClampedAndCaretLineColumnFollow) {
    open("b.txt", "ab\ncd");
    frame();
    EXPECT_EQ(app->document.caret().line, 1u);
    EXPECT_EQ(app->document.caret().col, 1u);
    app->document.request_selection(app::CharRange{3, 0});
    frame();
    EXPECT_EQ(app->document.caret().index, 3u);
    EXPECT_EQ(app->document.caret().line, 2u);
    EXPECT_EQ(app->document.caret().col, 1u);
    // The text has 5 characters with the newline, so the end, 3 + 100, is cut to 5; below, start
    // 40 is cut to 5 too, leaving nothing selected.
    app->document.request_selection(app::CharRange{3, 100});
    frame();
    EXPECT_EQ(selection(), (ui::text_box::Selection{3, 5}));
    app->document.request_selection(app::CharRange{40, 2});
    frame();
    EXPECT_EQ(selection(), (ui::text_box::Selection{5, 5}));
}

TEST_F(EditorPanel, RestoreSelectionAndReadOnlyTypingChangesNothing) {
    open("c.txt", "hello world");
    frame();
    // Unlike request_selection, the pair here is start and end: 6 to 11 is "world".
    app->document.restore_selection(app::CharRange{6, 11});
    frame();
    EXPECT_FALSE(app->document.requests().restore_selection);
    EXPECT_EQ(selection(), (ui::text_box::Selection{6, 11}));
    ASSERT_TRUE(app->document.selection());
    EXPECT_EQ(*app->document.selection(), (app::CharRange{6, 11}));
    // Typing over a selection would replace "world" if the box took input.
    ImGui::GetIO().AddInputCharactersUTF8("zz");
    frame();
    EXPECT_EQ(app->document.doc()->text, "hello world");
    EXPECT_FALSE(app->document.doc()->dirty);
}
