/*
 * Holds the steps around a window's loop: attributes, attaching ImGui, presenting each frame and
 * shutting down.
 */
#include "ui/shell/gl_window.hpp"

#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/font_texture.hpp"

namespace velmora::ui::gl_window {

void set_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
}

void attach_imgui(SDL_Window* window, SDL_GLContext gl) {
    SDL_GL_MakeCurrent(window, gl);
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    // GLSL 150 is the shader language of OpenGL 3.2, so it must match the version asked for in
    // set_attributes.
    ImGui_ImplOpenGL3_Init("#version 150");
}

void present(SDL_Window* window) {
    int w = 0, h = 0;
    // The drawable size is in pixels and can exceed the window's size on high-density screens.
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
}

void shut_down(SDL_Window* window, SDL_GLContext gl) {
    if (gl) {
        // Deleting the texture needs the GL context, and clearing the atlas's id needs the ImGui
        // context, so this comes before both go.
        font_texture::destroy();
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
    }
    fonts::reset();
    ImGui::DestroyContext();
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace velmora::ui::gl_window
