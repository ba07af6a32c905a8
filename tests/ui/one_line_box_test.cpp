// The text box's one-line mode, as the name, keyword and settings fields
// use it: Enter answers instead of breaking the line, the box stays one row
// high at its width and scrolls sideways to the caret, and an empty box
// shows its hint.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_input.hpp"

using namespace velmora::ui;

namespace {

// Runs the box inside a headless ImGui frame. h is a member, so it is built before SetUp asks
// ImGui for its IO. The box keeps its state under id between frames, and the tests here share that
// one id.
struct OneLineBox : ::testing::Test {
    Headless h;
    std::string text;
    const ImGuiID id = 0x1E1D;
    text_box::BoxOptions opts;
    bool entered = false;  // in any frame since the last press began
    text_box::BoxResponse last;

    void SetUp() override {
        ImGuiIO& io = ImGui::GetIO();
        // Gives each ImGui key its own slot in KeysDown, at 100 plus its number. press() relies on
        // the same offset, so the two must change together.
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 100 + k;
        text_input::set_fed(true);
        opts.single_line = true;
        opts.word_wrap = false;
        opts.min_rows = 1;
        opts.width = 120;
        opts.scroll_id = "##field";
    }
    // Undoes what outlives the fixture: the fed mode of text_input and the box state stored under
    // id. Without this, the next test would start with the previous caret, selection and focus.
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
            // last is overwritten by each frame, and press() draws two. Collecting the flag here
            // keeps an Enter reported in the first frame from being lost in the second.
            entered = entered || last.entered;
            ImGui::End();
        });
        text_input::end_frame();
    }
    // Holds the key for one frame and releases it for another, so a following press of the same
    // key counts as a new one. entered is cleared first and so speaks for this press alone.
    void press(ImGuiKey key, bool ctrl = false) {
        ImGuiIO& io = ImGui::GetIO();
        entered = false;
        io.KeyCtrl = ctrl;
        io.KeysDown[100 + key] = true;
        frame();
        io.KeysDown[100 + key] = false;
        io.KeyCtrl = false;
        frame();
    }
    void focus_at_end() {
        // Equal start and end make a caret without a selection. The position is a count of
        // characters, not bytes, so text.size() would be wrong for text outside ASCII.
        text_box::set_selection(id, text_box::count_chars(text), text_box::count_chars(text));
        text_box::request_focus(id);
        frame();
        ASSERT_TRUE(last.focused);
    }
    // Finds the box's scrolling child by name. ImGui names a child after its parent "w", a slash,
    // the given id and an underscore with a hash, so the search stops at the underscore. The
    // result is null until the box has been drawn.
    static ImGuiWindow* area() {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "w/##field_")) return w;
        return nullptr;
    }
};

}  // namespace

TEST_F(OneLineBox, EnterAndTabAnswerWithoutChangingTheTextWhileAMultiLineBoxTakesThem) {
    struct Case {
        bool single_line;
        ImGuiKey key;
        const char* after;
        bool entered;
    };
    const Case cases[] = {
        {true, ImGuiKey_Enter, "name", true},
        {true, ImGuiKey_KeyPadEnter, "name", true},
        {true, ImGuiKey_Tab, "name", false},
        {false, ImGuiKey_Enter, "name\n", false},
        {false, ImGuiKey_Tab, "name\t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.single_line ? "one line, key " : "lines, key ") + std::to_string(c.key));
        // Drops the state left by the previous case, so the switch between one-line and multi-line
        // mode starts from a fresh box.
        text_box::forget(id);
        text = "name";
        opts.single_line = c.single_line;
        focus_at_end();
        press(c.key);
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(entered, c.entered);
    }
}

TEST_F(OneLineBox, PastedLineBreaksBecomeSpacesAndTypedTextAboveUffffStays) {
    text = "a";
    focus_at_end();
    // Holds all three kinds of line break. "\r\n" must count as one, so after the "a" already
    // there the text becomes "ab c d e", with a single space between b and c.
    ImGui::SetClipboardText("b\r\nc\rd\ne");
    press(ImGuiKey_V, true);
    EXPECT_EQ(text, "ab c d e");
    text_input::push_text("🏖");
    frame();
    EXPECT_EQ(text, "ab c d e🏖");
}

TEST_F(OneLineBox, StaysOneRowHighAtItsWidthAndScrollsSidewaysToTheCaret) {
    text = "short";
    focus_at_end();
    frame();
    ImGuiWindow* w = area();
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->Size.x, opts.width);
    // One row is the font size plus the top and bottom padding. The same sum is checked again
    // after the long text, where a wrapped row or a horizontal scroll bar would add height.
    EXPECT_FLOAT_EQ(w->Size.y, opts.font_size + opts.top + opts.bottom);
    EXPECT_EQ(w->Scroll.x, 0);

    // Sixty letters are far wider than the 120 units of the box, so the caret at the end can be
    // seen only if the content scrolls.
    text_input::push_text(std::string(60, 'x'));
    frame();  // drawn scrolled in the frame of the edit: an idle window waits for input
    EXPECT_FLOAT_EQ(w->Size.y, opts.font_size + opts.top + opts.bottom) << "no second row, no scroll bar";
    EXPECT_GT(w->Scroll.x, 0) << "the caret at the end is in view";
    text_box::TextModel* m = text_box::model(id);
    ASSERT_TRUE(m);
    // The caret's place is relative to the text, so the left padding is added to get content
    // coordinates. It must then lie between the scroll offset and that offset plus the visible
    // width.
    const float caret_x = opts.left + m->place_of(m->selection().caret).x;
    EXPECT_GE(caret_x, w->Scroll.x);
    EXPECT_LE(caret_x, w->Scroll.x + w->InnerClipRect.GetWidth());

    press(ImGuiKey_Home);
    frame();
    EXPECT_EQ(w->Scroll.x, 0) << "Home brings the start back";
}

TEST_F(OneLineBox, AnEmptyBoxShowsItsHintDimmed) {
    opts.hint = "Ctrl+F";
    // Detects the hint by its colour, counting the vertices drawn in the disabled text colour. A
    // missing window also gives 0, but the first check needs more than 0 and so proves that the
    // box was found.
    const auto dimmed_vertices = [&] {
        ImGuiWindow* w = area();
        if (!w) return 0;
        const ImU32 dim = ImGui::GetColorU32(ImGuiCol_TextDisabled);
        int n = 0;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == dim;
        return n;
    };
    text.clear();
    frame();
    EXPECT_GT(dimmed_vertices(), 0);
    text = "k";
    // A single frame after the text is set must be enough to make the hint disappear.
    frame();
    EXPECT_EQ(dimmed_vertices(), 0);
}
