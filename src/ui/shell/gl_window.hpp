// What every window of ours does with SDL, OpenGL and Dear ImGui around
// its own loop: the OpenGL attributes, attaching ImGui's backends to the
// window's context, showing a drawn frame, and the shut-down in the one
// order that releases everything (the main window and the start-up
// message window share these).
#pragma once

#include <SDL.h>

namespace velmora::ui::gl_window {

// OpenGL 3.2 core, double-buffered, without depth or stencil buffers; set
// after SDL_Init and before the window is created.
void set_attributes();

// Attaches ImGui's SDL2 and OpenGL 3 backends to the window and its
// context, which becomes current. The ImGui context must exist.
void attach_imgui(SDL_Window* window, SDL_GLContext gl);

// Clears the window with the style's window colour and shows the frame
// ImGui::Render just built.
void present(SDL_Window* window);

// Detaches the backends, drops the fonts and the ImGui context, then the
// GL context, the window and SDL itself. `gl` may be null (attach_imgui
// never ran).
void shut_down(SDL_Window* window, SDL_GLContext gl);

}  // namespace velmora::ui::gl_window
