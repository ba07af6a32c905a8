/*
 * Drives the text box through headless ImGui frames and checks the caller's string, the selection
 * and the undo history after each step. Input is queued first, by push_text for characters or
 * through ImGuiIO for keys and the mouse, and takes effect when frame() draws the box. The box
 * keeps its model and selection under an id between frames, while the text itself belongs to the
 * caller and is compared with the model when drawn. A box must have been given the focus before it
 * takes typed text.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_input.hpp"

using namespace velmora::ui;

namespace {

struct BoxFixture : ::testing::Test {
    Headless h;
    std::string text;
    const ImGuiID id = 0x5EED;
    text_box::BoxOptions opts;

    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        // Gives each ImGui key the index 100 + key in KeysDown, which press() relies on.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 100 + k;
        text_input::set_fed(true);
    }
    // The model lives outside the fixture under the id, so without forget the next test would
    // start with this one's text and history.
    void TearDown() override {
        text_input::end_frame();
        text_input::set_fed(false);
        text_box::forget(id);
    }
    void frame() {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("w");
            last = text_box::text_box(id, text, opts);
            ImGui::End();
        });
        text_input::end_frame();
    }
    // Holds the key for one frame and releases it in the next, so that pressing the same key again
    // counts as a new press. The modifiers go up together with it.
    void press(ImGuiKey key, bool ctrl = false, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[100 + key] = true;
        frame();
        io.KeysDown[100 + key] = false;
        io.KeyCtrl = io.KeyShift = false;
        frame();
    }
    // Dereferences the result, so the box must have state by then, from a drawn frame or from
    // set_selection.
    text_box::Selection sel() { return *text_box::selection(id); }
    text_box::BoxResponse last;
};

}  // namespace

TEST_F(BoxFixture, TypingKeepsCharactersAboveUffffAndMovesTheCaretByCharacters) {
    text = "ab😀";
    // Position 3 is the end: the emoji counts as one character although it takes four bytes.
    text_box::set_selection(id, 3, 3);
    text_box::request_focus(id);
    frame();
    ASSERT_TRUE(last.focused);
    text_input::push_text("𝄞中");
    frame();
    EXPECT_TRUE(last.changed);
    EXPECT_EQ(text, "ab😀𝄞中");
    EXPECT_EQ(sel(), (text_box::Selection{5, 5}));
    press(ImGuiKey_LeftArrow, false, true);
    press(ImGuiKey_LeftArrow, false, true);
    // The first number is the anchor and the second the caret: Shift+Left twice moves the caret
    // from 5 to 3.
    EXPECT_EQ(sel(), (text_box::Selection{5, 3}));
    press(ImGuiKey_Backspace);
    EXPECT_EQ(text, "ab😀");
    press(ImGuiKey_Z, true);
    EXPECT_EQ(text, "ab😀𝄞中");
    press(ImGuiKey_Home);
    EXPECT_EQ(sel().caret, 0u);
}

TEST_F(BoxFixture, ReadOnlySelectsAndCopiesButNeverChanges) {
    text = "alpha beta";
    opts.read_only = true;
    text_box::request_focus(id);
    frame();
    text_input::push_text("x");
    frame();
    press(ImGuiKey_A, true);
    press(ImGuiKey_Backspace);
    // Ctrl+X still copies the selection here but removes nothing.
    press(ImGuiKey_X, true);
    EXPECT_EQ(text, "alpha beta");
    EXPECT_EQ(sel(), (text_box::Selection{0, 10}));
    EXPECT_STREQ(ImGui::GetClipboardText(), "alpha beta");
}

TEST_F(BoxFixture, OutsideChangesReplaceTheModelAndRightClickKeepsTheSelection) {
    text = "one two three";
    text_box::request_focus(id);
    frame();
    text = "four five";  // changed by someone else
    // 5 to 9 is "five" in the new text, counted before the box has seen that text.
    text_box::set_selection(id, 5, 9);
    frame();
    EXPECT_EQ(text_box::model(id)->text(), "four five");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(30, 40);
    io.MouseDown[1] = true;
    frame();
    EXPECT_TRUE(last.secondary_clicked);
    io.MouseDown[1] = false;
    frame();
    EXPECT_EQ(sel(), (text_box::Selection{5, 9}));
    // The edits of the box go to the caller's string.
    text_input::push_text("X");
    frame();
    // Typing replaces the selected "five", which proves that the right click did not collapse the
    // selection.
    EXPECT_EQ(text, "four X");
}

TEST_F(BoxFixture, OutsideChangesToTheSameDocumentAreUndoableAndANewDocumentIsNot) {
    opts.document = "a.txt";
    text = "héllo wörld";
    text_box::request_focus(id);
    frame();
    text.replace(7, 2, "ö!ö");  // "héllo wö!örld" (a character inside)
    frame();
    EXPECT_EQ(text_box::model(id)->text(), text);
    // The outside change became an undo step because the document name stayed the same.
    press(ImGuiKey_Z, true);
    EXPECT_EQ(text, "héllo wörld");
    // With another name the history starts afresh, so Ctrl+Z cannot bring the text of a.txt into
    // b.txt.
    opts.document = "b.txt";
    text = "other";
    frame();
    press(ImGuiKey_Z, true);
    EXPECT_EQ(text, "other");
}

// A text of several MiB is taken in a slice per frame, asking for the next
// frames meanwhile; whatever the user does while it is taken in acts on
// the whole text: a click that gives the box the keyboard, a selection
// asked for near the end, typing and undo.
TEST_F(BoxFixture, ALargeTextIsTakenInOverFramesAndEveryEditActsOnTheWholeText) {
    std::string big;
    for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + " 筆記 😀\n";
    big += "last 𝄞";
    opts.word_wrap = false;
    struct Case {
        const char* name;
        bool type_at_the_end;  // else only let the frames pass
    };
    for (const Case& c : {Case{"left alone", false}, Case{"typed into at once", true}}) {
        SCOPED_TRACE(c.name);
        text_box::forget(id);
        text = big;
        frame();
        ASSERT_TRUE(text_box::model(id));
        EXPECT_LT(text_box::model(id)->text().size(), big.size()) << "all taken in by the first frame";
        EXPECT_TRUE(text_box::taking_in_text());
        // Counted from the whole string, since the model holds only a part of it at this point.
        const std::size_t chars = text_box::count_chars(big);
        if (c.type_at_the_end) {
            // Lies beyond the part taken in so far.
            text_box::set_selection(id, chars - 1, chars);  // the last character, 𝄞
            text_box::request_focus(id);
            frame();
            text_input::push_text("中");
            frame();
            // 𝄞 is four bytes in UTF-8, so the expected text drops the last four bytes.
            EXPECT_EQ(text, big.substr(0, big.size() - 4) + "中");
            press(ImGuiKey_Z, true);
            EXPECT_EQ(text, big);
        }
        // The bound of 100 frames makes a box that never finishes fail the next check instead of
        // hanging.
        for (int i = 0; i < 100 && text_box::taking_in_text(); ++i) frame();
        EXPECT_FALSE(text_box::taking_in_text());
        EXPECT_EQ(text, big);
        EXPECT_EQ(text_box::model(id)->text(), big);
        EXPECT_EQ(text_box::model(id)->char_count(), chars);
        EXPECT_EQ(text_box::model(id)->line_count(), text_box::line_count_of(big));
        EXPECT_FALSE(text_box::model(id)->can_undo()) << "taking the text in is no edit";
    }
}
