// FreeType work that the atlas builder cannot do for us: a face's vertical
// metrics (to give fallback faces the em size of the face they stand
// behind) and glyph bitmaps of single code points (the icons and the
// symbols above U+FFFF, which ImGui's 16-bit characters cannot name).
#pragma once

#include <vector>

#include "ui/fonts/font_file.hpp"

namespace velmora::ui::fonts {

struct FaceMetrics {
    // Height from the face's descender to its ascender, in ems. The atlas
    // sizes a font by that height, so a face's em at size S is S / this.
    float height_per_em = 1;
    // Advance of the character '0', in ems.
    float digit_advance_per_em = 0.5f;
};

// Metrics of face `face` of the file; defaults when it cannot be read.
FaceMetrics measure_face(const FontFile& file, int face = 0);

struct GlyphBitmap {
    int width = 0, height = 0;
    float advance = 0;    // pixels
    float left = 0;       // from the pen position to the bitmap's left edge
    float top = 0;        // from the baseline up to the bitmap's top edge
    std::vector<unsigned char> alpha;  // width × height coverage values
};

// Bitmaps of the code points in face `face` at an em of `em_px` pixels,
// one per code point, in order (empty bitmaps, with no advance, where the
// face lacks the glyph).
std::vector<GlyphBitmap> rasterize(const FontFile& file, const std::vector<char32_t>& codepoints, float em_px,
                                   int face = 0);

// The ascender of face 0 at an em of `em_px` pixels.
float ascender_px(const FontFile& file, float em_px);

}  // namespace velmora::ui::fonts
