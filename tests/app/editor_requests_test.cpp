// The editor's requests through whole-application frames: each is carried
// out by the next frame that draws the editor, and only by that one.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "click_fixture.hpp"
#include "ui/panels/editor.hpp"
#include "ui/widgets/text_box.hpp"

using namespace velmora;
using namespace velmora::testing;

namespace {

class EditorRequests : public ClickFixture {
protected:
    static ui::text_box::Selection box_selection() {
        return ui::text_box::selection(ui::editor::editor_id()).value_or(ui::text_box::Selection{});
    }
};

}  // namespace

TEST_F(EditorRequests, ASearchHitIsSelectedOnceAndTheUsersCaretMoveStays) {
    write("a.txt", "A");
    write("hit.txt", "one\ntwo 😀 three\n");
    app->load_file(rel("a.txt"));
    frames(2);

    // A search hit opens its note at the match "two".
    app->open_file(rel("hit.txt"), app::CharRange{4, 3});
    ASSERT_TRUE(app->document.requests().pending_selection);
    frame();
    EXPECT_FALSE(app->document.requests().pending_selection) << "taken by the frame that drew the editor";
    EXPECT_EQ(box_selection().anchor, 4u);
    EXPECT_EQ(box_selection().caret, 7u);
    EXPECT_EQ(app->document.selection(), (app::CharRange{4, 7}));
    EXPECT_EQ(app->document.caret().line, 2u);

    // The user moves the caret past the emoji; later frames leave it there.
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RIGHT);
    key(SDL_SCANCODE_RIGHT);
    const ui::text_box::Selection moved = box_selection();
    ASSERT_NE(moved.caret, 7u);
    ASSERT_TRUE(moved.empty());
    frames(3);
    EXPECT_EQ(box_selection().caret, moved.caret);
    EXPECT_TRUE(box_selection().empty());
    EXPECT_EQ(app->document.selection(), (app::CharRange{moved.caret, moved.caret}));
    EXPECT_EQ(app->document.caret().index, moved.caret);
    EXPECT_EQ(app->document.caret().line, 2u);
    EXPECT_EQ(app->document.caret().col, moved.caret - 4 + 1);
}

TEST_F(EditorRequests, AToolbarInsertLandsOnceAtTheCaret) {
    write("a.txt", "ab");
    app->load_file(rel("a.txt"));
    frames(2);
    app->begin_edit();
    frame();
    app->document.insert_at_caret("😀");
    frames(3);
    EXPECT_EQ(app->document.doc()->text, "😀ab");
    EXPECT_TRUE(app->document.doc()->dirty);
    EXPECT_EQ(app->document.caret().index, 1u);
}
