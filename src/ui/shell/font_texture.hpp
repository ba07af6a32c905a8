// The font atlas as the window's OpenGL texture. ImGui's OpenGL backend
// uploads the atlas with four channels per pixel (white, the glyphs'
// coverage as alpha), and software OpenGL copies every byte before the
// first frame. Where the context can swizzle a texture's channels
// (OpenGL 3.3, or the texture swizzle extension) the atlas goes up as its
// one coverage channel instead, which the sampler reads as that same
// white with the coverage as alpha: the backend's shaders draw it
// unchanged, from a quarter of the bytes.
#pragma once

namespace velmora::ui::font_texture {

// Makes the backend's shaders and buffers and the font texture of the
// current ImGui context's atlas (built already). The window's OpenGL
// context is current and the backend attached to it.
void create_device_objects();

// Uploads the atlas again, after a rebuild.
void reload();

// Deletes the font texture, before the backend shuts down. Nothing
// happens when none was made here.
void destroy();

// Whether the texture in use holds the coverage channel alone.
bool single_channel();

}  // namespace velmora::ui::font_texture
