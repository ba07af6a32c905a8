/*
 * Decodes the embedded PNG into an image that owns its pixels: they are copied out of stb_image's
 * buffer, which is then freed.
 */
#include "ui/shell/app_icon.hpp"

#include <cstddef>

#include <stb_image.h>

extern const unsigned char velm_app_icon_png[];
extern const std::size_t velm_app_icon_png_size;

namespace velmora::ui {

std::optional<RgbaImage> decode_app_icon() {
    int w = 0, h = 0, channels = 0;
    // The last argument makes stb_image deliver four channels whatever the PNG holds.
    unsigned char* data = stbi_load_from_memory(velm_app_icon_png, static_cast<int>(velm_app_icon_png_size), &w,
                                                &h, &channels, 4);
    if (!data) return std::nullopt;
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.assign(data, data + static_cast<std::size_t>(w) * h * 4);
    stbi_image_free(data);
    return img;
}

}  // namespace velmora::ui
