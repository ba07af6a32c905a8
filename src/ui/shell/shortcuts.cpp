#include "ui/shell/shortcuts.hpp"

#include <SDL_scancode.h>
#include <imgui.h>

#include <initializer_list>

namespace velmora::ui {

namespace {

struct Shortcut {
    bool cmd;  // with Cmd held; false: without it
    std::initializer_list<int> keys;
    app::Act act;
};

// In the order they are tested.
const Shortcut kShortcuts[] = {
    {true, {SDL_SCANCODE_S}, app::Act::Save},
    {true, {SDL_SCANCODE_N}, app::Act::NewNote},
    {true, {SDL_SCANCODE_F}, app::Act::FocusSearch},
    {true, {SDL_SCANCODE_E}, app::Act::Edit},
    {true, {SDL_SCANCODE_EQUALS, SDL_SCANCODE_KP_PLUS}, app::Act::ZoomIn},
    {true, {SDL_SCANCODE_MINUS, SDL_SCANCODE_KP_MINUS}, app::Act::ZoomOut},
    {false, {SDL_SCANCODE_F5}, app::Act::Refresh},
    {true, {SDL_SCANCODE_T}, app::Act::OpenTodo},
};

// Takes the press of `scancode` out of the frame's input when it happened.
bool take_press(int scancode) {
    if (!ImGui::IsKeyPressed(scancode, false)) return false;
    ImGui::GetIO().KeysDown[scancode] = false;
    return true;
}

}  // namespace

std::optional<app::Command> take_shortcut() {
    const ImGuiIO& io = ImGui::GetIO();
    const bool cmd = io.KeyCtrl || io.KeySuper;
    for (const Shortcut& s : kShortcuts) {
        if (s.cmd != cmd) continue;
        for (int key : s.keys)
            if (take_press(key)) return s.act;
    }
    return std::nullopt;
}

}  // namespace velmora::ui
