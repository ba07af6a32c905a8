/*
 * Measures and renders glyphs with FreeType. Each call opens its own library and face over the
 * file's bytes and releases both on return, so no FreeType state is shared between calls. Failures
 * surface as default metrics, empty bitmaps or a zero ascender.
 */
#include "ui/fonts/font_raster.hpp"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace velmora::ui::fonts {

namespace {

// A FreeType library and one face of a file, released together.
class Face {
public:
    Face(const FontFile& file, int index) {
        if (file.empty() || FT_Init_FreeType(&lib_) != 0) return;
        // FreeType reads the memory in place without copying it, so the FontFile must outlive this
        // object.
        if (FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(file.data()),
                               static_cast<FT_Long>(file.size()), index, &face_) != 0)
            face_ = nullptr;
    }
    ~Face() {
        // The face belongs to the library and has to go first.
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    FT_Face get() const { return face_; }
    // Needs a non-null face, so callers test get() first. Sizes become whole pixels, at least 1:
    // 11.6 gives 12 and 0.3 gives 1.
    bool set_em(float em_px) const {
        return FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(std::max(1.0f, std::round(em_px)))) == 0;
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace

FaceMetrics measure_face(const FontFile& file, int face) {
    FaceMetrics m;
    Face f(file, face);
    if (!f.get() || f.get()->units_per_EM == 0) return m;
    const float upem = static_cast<float>(f.get()->units_per_EM);
    // The descender is normally negative, so subtracting adds the depth below the baseline: 1900
    // and -500 at 2048 units per em give 2400 / 2048, about 1.17.
    const float height = static_cast<float>(f.get()->ascender - f.get()->descender);
    if (height > 0) m.height_per_em = height / upem;
    if (FT_Load_Char(f.get(), '0', FT_LOAD_NO_SCALE) == 0)
        m.digit_advance_per_em = static_cast<float>(f.get()->glyph->advance.x) / upem;
    return m;
}

std::vector<GlyphBitmap> rasterize(const FontFile& file, const std::vector<char32_t>& codepoints, float em_px,
                                   int face_index) {
    std::vector<GlyphBitmap> out(codepoints.size());
    Face f(file, face_index);
    if (!f.get() || !f.set_em(em_px)) return out;
    for (std::size_t i = 0; i < codepoints.size(); ++i) {
        FT_Face face = f.get();
        // FT_Load_Char would load the missing-glyph shape for an unmapped character, so index 0 is
        // skipped and the entry keeps advance 0.
        if (FT_Get_Char_Index(face, codepoints[i]) == 0) continue;
        if (FT_Load_Char(face, codepoints[i], FT_LOAD_RENDER) != 0 || !face->glyph->bitmap.buffer) continue;
        const FT_Bitmap& b = face->glyph->bitmap;
        GlyphBitmap& bm = out[i];
        bm.width = static_cast<int>(b.width);
        bm.height = static_cast<int>(b.rows);
        // Advances come in 1/64 pixel, so 832 means 13 pixels; bitmap_left and bitmap_top are
        // whole pixels already.
        bm.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
        bm.left = static_cast<float>(face->glyph->bitmap_left);
        bm.top = static_cast<float>(face->glyph->bitmap_top);
        bm.alpha.resize(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height));
        // FreeType's rows lie pitch bytes apart, which can exceed the width, so rows are copied
        // singly into a tightly packed array.
        for (int y = 0; y < bm.height; ++y)
            std::copy_n(b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch, bm.width,
                        bm.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width));
    }
    return out;
}

float ascender_px(const FontFile& file, float em_px) {
    Face f(file, 0);
    if (!f.get() || !f.set_em(em_px)) return 0;
    return static_cast<float>(f.get()->size->metrics.ascender) / 64.0f;
}

}  // namespace velmora::ui::fonts
