/*
 * Puts the font atlas into an OpenGL texture in one of two ways, chosen once in
 * create_device_objects and remembered in one static Texture. With swizzling, the backend first
 * makes its shaders against a tiny atlas, and the real atlas is then uploaded here as one channel.
 * Without it, the backend makes and reloads its own texture, and the id here stays 0.
 */
#include "ui/shell/font_texture.hpp"

#include <cstdint>
#include <utility>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

namespace velmora::ui::font_texture {

namespace {

struct Texture {
    GLuint id = 0;  // ours; 0 while the backend's own texture is in use
    bool single_channel = false;
};

Texture& current() {
    static Texture t;
    return t;
}

bool can_swizzle() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // An OpenGL 3.2 context passes only with the extension; 3.3 and later pass by version.
    return major > 3 || (major == 3 && minor >= 3) || SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle");
}

// The backend's shaders and buffers without its four-channel upload of
// the atlas: while they are made, the context's atlas is a one-pixel
// stand-in, whose texture is deleted again at once.
void backend_objects_without_fonts() {
    ImFontAtlas stand_in;
    stand_in.TexWidth = stand_in.TexHeight = 1;
    // Taken from ImGui's allocator because the atlas's destructor frees it. With pixels already
    // present, the backend uploads these instead of building an atlas.
    stand_in.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
    *stand_in.TexPixelsRGBA32 = 0;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = std::exchange(io.Fonts, &stand_in);
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    // The real atlas must be back before stand_in is destroyed, or io.Fonts would dangle.
    io.Fonts = atlas;
}

// The atlas's coverage channel as a texture that samples as white with
// that coverage as alpha.
GLuint upload_coverage(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint bound = 0, alignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Red, green and blue read as one and alpha reads the stored byte: coverage 128 samples as
    // white at about half opacity.
    const GLint white_with_coverage[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white_with_coverage);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Rows are packed bytes. With an alignment of 4, a row 510 pixels wide would be read as 512
    // bytes and the glyphs would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(id)));
    return id;
}

}  // namespace

void create_device_objects() {
    Texture& t = current();
    t.single_channel = can_swizzle();
    if (!t.single_channel) {
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        return;
    }
    backend_objects_without_fonts();
    t.id = upload_coverage(*ImGui::GetIO().Fonts);
}

void reload() {
    Texture& t = current();
    if (!t.single_channel) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
        return;
    }
    destroy();
    // destroy() has reset the whole struct, so the chosen way is set again.
    t.single_channel = true;
    t.id = upload_coverage(*ImGui::GetIO().Fonts);
}

void destroy() {
    Texture& t = current();
    if (t.id) {
        glDeleteTextures(1, &t.id);
        // The atlas must not keep the id of a deleted texture; without a context there is no atlas
        // to reach.
        if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
    }
    t = Texture{};
}

bool single_channel() { return current().single_channel; }

}  // namespace velmora::ui::font_texture
