// The text box's keyboard focus against the widgets around it, clicked as
// a user does: the mouse pressed in one frame and released in the next.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_input.hpp"

using namespace velmora::ui;

namespace {

struct FocusFixture : ::testing::Test {
    Headless h;
    std::string text = "note";
    std::string field;
    const ImGuiID id = 0xF0C5;
    text_box::BoxOptions opts;
    int button_clicks = 0;
    bool menu_open = false;
    ImVec2 button_at, field_at, box_at;
    text_box::BoxResponse last;

    void SetUp() override { text_input::set_fed(true); }
    void TearDown() override {
        text_input::end_frame();
        text_input::set_fed(false);
        text_box::forget(id);
    }
    // A button with a right-click menu and a one-line field, both drawn
    // before the box.
    void frame() {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar);
            if (ImGui::Button("Save", ImVec2(80, 24))) ++button_clicks;
            button_at = centre();
            if (ImGui::BeginPopupContextItem("##menu")) {
                ImGui::TextUnformatted("menu");
                ImGui::EndPopup();
            }
            menu_open = ImGui::IsPopupOpen("##menu");
            ImGui::InputText("##field", &field);
            field_at = centre();
            last = text_box::text_box(id, text, opts);
            box_at = ImVec2((last.min.x + last.max.x) * 0.5f, (last.min.y + last.max.y) * 0.5f);
            ImGui::End();
        });
        text_input::end_frame();
    }
    static ImVec2 centre() {
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        return ImVec2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    }
    // Press in one frame, release in the next.
    void click(ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }
    // Typed text reaches both queues, as the window loop feeds them.
    void type(const char* s) {
        text_input::push_text(s);
        ImGui::GetIO().AddInputCharactersUTF8(s);
        frame();
    }
};

}  // namespace

TEST_F(FocusFixture, TheFirstClickAfterTypingReachesAButtonDrawnBeforeTheBox) {
    frame();
    click(box_at);
    ASSERT_TRUE(last.focused);
    type("XYZ");
    EXPECT_EQ(text, "noteXYZ");
    click(button_at);
    EXPECT_EQ(button_clicks, 1);
    EXPECT_FALSE(last.focused);
    type("Q");  // the box no longer takes keys
    EXPECT_EQ(text, "noteXYZ");
}

TEST_F(FocusFixture, AFocusRequestIsNoActiveItemEither) {
    frame();
    text_box::request_focus(id);
    frame();
    ASSERT_TRUE(last.focused);
    EXPECT_FALSE(ImGui::IsAnyItemActive());
    click(button_at);
    EXPECT_EQ(button_clicks, 1);
}

TEST_F(FocusFixture, ARightClickMenuOpensAtOnceWhileTheBoxHasFocus) {
    frame();
    click(box_at);
    type("A");
    click(button_at, 1);
    EXPECT_TRUE(menu_open);
    EXPECT_FALSE(last.focused);  // keys go to the menu's window
    EXPECT_EQ(button_clicks, 0);
}

TEST_F(FocusFixture, TypingGoesToTheFieldClickedLastAndBackToTheBoxOnAClick) {
    frame();
    click(box_at);
    type("1");
    click(field_at);
    type("2");
    EXPECT_EQ(text, "note1");
    EXPECT_FALSE(last.focused);
    click(box_at);
    EXPECT_TRUE(last.focused);
    type("3");
    EXPECT_EQ(text, "note13");
    EXPECT_EQ(field, "2");
}

TEST_F(FocusFixture, DraggingInTheBoxHoldsTheMouseUntilRelease) {
    text = "alpha beta gamma";
    frame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(last.min.x + 2, last.min.y + 8);
    io.MouseDown[0] = true;
    frame();
    EXPECT_TRUE(ImGui::IsAnyItemActive());
    io.MousePos = button_at;  // dragged over the button
    frame();
    io.MouseDown[0] = false;
    frame();
    EXPECT_EQ(button_clicks, 0);
    EXPECT_FALSE(ImGui::IsAnyItemActive());
    EXPECT_TRUE(last.focused);
}
