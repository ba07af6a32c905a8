// Whole-application frames fed with mouse and key events through ImGui's
// IO, as a user gives them: a press in one frame, the release in the
// next. Widgets are found by their ImGui id, the way the panels build it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "app_fixture.hpp"
#include "ui/shell/headless.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/widgets/text_input.hpp"

namespace velmora::testing {

class ClickFixture : public AppFixture {
protected:
    void SetUp() override {
        headless = std::make_unique<ui::Headless>();
        AppFixture::SetUp();
    }
    void TearDown() override {
        AppFixture::TearDown();
        headless.reset();
    }

    // One frame as the window loop runs it; `closed` tells whether the
    // window would close after it.
    void frame() {
        headless->frame([&] {
            toolkit->begin_frame(headless->now());
            ui::MainWindow(*app).ui(*toolkit);
        });
        closed = toolkit->end_frame_close();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // Starts the application again drawing with the real fonts, as the
    // program does, and lets the atlas settle over two frames. False when
    // this system has no CJK face (the caller skips).
    bool restart_with_real_fonts() {
        app.reset();
        headless = std::make_unique<ui::Headless>(true);
        make_app({true, false, false});
        if (app->font_description.empty()) return false;
        frames(2);
        return true;
    }

    // Text committed by the window system (as SDL's text input hands it
    // on), which is how characters above U+FFFF reach the window.
    void type_utf8(const std::string& text) {
        ui::text_input::set_fed(true);
        ui::text_input::push_text(text);
        frame();
        ui::text_input::end_frame();
        ui::text_input::set_fed(false);
        frame();
    }

    void click(ImVec2 at, int button = 0) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }
    void key(int scancode, bool ctrl = false, bool shift = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeysDown[scancode] = true;
        frame();
        io.KeysDown[scancode] = false;
        io.KeyCtrl = io.KeyShift = false;
        frame();
    }
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }

    // A window by name, or a child window by its parent's name and its own id.
    static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
    static ImGuiWindow* child(const char* parent, const char* name) {
        ImGuiWindow* p = window(parent);
        if (!p) return nullptr;
        const std::string full = std::string(p->Name) + "/" + name + "_" + hex(p->GetID(name));
        return window(full.c_str());
    }
    // The id of an item under the window's id stack: each part is one
    // PushID (or the item's own label, last).
    static ImGuiID id_in(const ImGuiWindow* w, std::initializer_list<std::string_view> parts) {
        ImGuiID id = w->ID;
        for (auto p : parts) id = ImHashStr(p.data(), p.size(), id);
        return id;
    }
    // Where item `id` of `w` lies, in screen points: ImGui records the
    // rectangle of the item that holds its keyboard-navigation focus while
    // laying it out, so one frame with that focus on the item tells. The
    // focus is put back after.
    ImRect rect_of(ImGuiWindow* w, ImGuiID id) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        ImGuiWindow* nav_window = g.NavWindow;
        const ImGuiID nav_id = g.NavId;
        g.NavWindow = w;
        g.NavId = id;
        g.NavLayer = ImGuiNavLayer_Main;
        w->NavRectRel[ImGuiNavLayer_Main] = ImRect();  // an item not drawn leaves it empty
        frame();
        const ImRect r = w->NavRectRel[ImGuiNavLayer_Main];
        EXPECT_GT(r.GetWidth(), 0) << "item not found in " << w->Name;
        g.NavWindow = nav_window;
        g.NavId = nav_id;
        return ImRect(w->Pos.x + r.Min.x, w->Pos.y + r.Min.y, w->Pos.x + r.Max.x, w->Pos.y + r.Max.y);
    }
    ImVec2 centre_of(ImGuiWindow* w, ImGuiID id) { return rect_of(w, id).GetCenter(); }
    // The item's rectangle where it lies on screen: ImGui records it from
    // the start of the window's content, not from the window's corner.
    ImRect screen_rect_of(ImGuiWindow* w, ImGuiID id) {
        const ImRect r = rect_of(w, id);
        const ImVec2 shift(w->DC.CursorStartPos.x - w->Pos.x, w->DC.CursorStartPos.y - w->Pos.y);
        return ImRect(r.Min.x + shift.x, r.Min.y + shift.y, r.Max.x + shift.x, r.Max.y + shift.y);
    }

    // Widgets of the window.
    ImVec2 toolbar_button(std::string_view caption) { return toolbar_button_rect(caption).GetCenter(); }
    ImRect toolbar_button_rect(std::string_view caption) {
        ImGuiWindow* w = child("##top", "##toolbar");
        EXPECT_TRUE(w);
        return rect_of(w, id_in(w, {caption, "tool"}));
    }
    ImVec2 tree_row(const std::string& path) {
        ImGuiWindow* w = child("##tree", "##tree-scroll");
        EXPECT_TRUE(w);
        return centre_of(w, id_in(w, {path, "##row"}));
    }
    ImGuiID tree_menu_id(const std::string& path) {
        ImGuiWindow* w = child("##tree", "##tree-scroll");
        return id_in(w, {path, "##menu"});
    }
    // Button `index` of the open dialog's row (0: the right-most).
    ImVec2 dialog_button(std::string_view label, int index) {
        ImGuiWindow* w = window("##velm-dialog");
        EXPECT_TRUE(w);
        const std::string full = std::string(label) + "##b" + std::to_string(index);
        return centre_of(w, id_in(w, {full}));
    }
    // The dialog's window is drawn and visible in the last frame.
    static bool dialog_shown() {
        ImGuiWindow* w = window("##velm-dialog");
        return w && w->Active && !w->Hidden;
    }

    std::unique_ptr<ui::Headless> headless;
    bool closed = false;

private:
    static std::string hex(ImGuiID id) {
        char buf[16];
        ImFormatString(buf, sizeof buf, "%08X", id);
        return buf;
    }
};

}  // namespace velmora::testing
