#include "ui/fonts/fonts.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <set>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "ui/fonts/font_faces.hpp"
#include "ui/fonts/font_file.hpp"
#include "ui/fonts/font_raster.hpp"
#include "ui/fonts/icons.hpp"
#include "app/toolkit.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace velmora::ui::fonts {

const std::vector<std::string> REGULAR_CANDIDATES = {
    "C:\\Windows\\Fonts\\msjh.ttc",
    "C:\\Windows\\Fonts\\mingliu.ttc",
    "C:\\Windows\\Fonts\\msyh.ttc",
    "C:\\Windows\\Fonts\\simsun.ttc",
    "/System/Library/Fonts/PingFang.ttc",
    "/System/Library/Fonts/STHeiti Medium.ttc",
    "/System/Library/Fonts/STHeiti Light.ttc",
    "/System/Library/Fonts/Supplemental/Songti.ttc",
    "/Library/Fonts/Arial Unicode.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJKtc-Regular.otf",
    "/usr/share/fonts/noto-cjk/NotoSansCJKtc-Regular.otf",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
    "/usr/share/fonts/truetype/arphic/ukai.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/google-droid/DroidSansFallbackFull.ttf",
};

const std::vector<std::string> BOLD_CANDIDATES = {
    "C:\\Windows\\Fonts\\msjhbd.ttc",
    "C:\\Windows\\Fonts\\msyhbd.ttc",
    "/System/Library/Fonts/PingFang.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
};

namespace {

constexpr const char* kTarget = "velmora::ui::fonts";
// Latin and symbol faces standing in for the toolkit's own proportional
// and monospace faces, and the outline symbol font of the icons.
constexpr const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLatinBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kSymbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// Stand-ins for code points above U+FFFF: icon n is kIconBase + n in the
// icons font; the other symbols (wide[k]) are kWideBase + k in the text
// fonts. Both ranges lie in the private-use area.
constexpr char16_t kIconBase = 0xE000;
constexpr char16_t kWideBase = 0xE100;
constexpr std::size_t kWideMax = 0xF8FF - kWideBase;

FontFile open_or_empty(const std::string& path) {
    auto file = FontFile::open(path);
    return file ? std::move(*file) : FontFile{};
}

// A font file with the metrics of the face used.
struct Face {
    const FontFile* file = nullptr;
    int index = 0;
    FaceMetrics metrics;
};

// Bitmaps placed into the atlas as glyphs of one font. Their offsets are
// taken from the baseline; `baseline` is the distance from the line's top
// to the baseline, or the font's ascent (known once built) when unset.
struct CustomGlyphs {
    ImFont* font = nullptr;
    std::vector<char16_t> chars;
    std::vector<GlyphBitmap> bitmaps;
    std::optional<float> baseline;
    std::vector<int> rects;
};

struct State {
    bool loaded = false;  // the files below have been looked for
    std::optional<CjkFont> cjk, cjk_bold;
    FontFile latin, latin_bold, mono, symbols;  // empty when missing
    FaceMetrics latin_m, latin_bold_m, mono_m, symbols_m, cjk_m, cjk_bold_m;
    std::set<ImWchar> seen;     // characters beyond the base set
    std::vector<char32_t> wide;  // symbols above U+FFFF, in order of first use
    bool dirty = true;
    float editor_size = 16;
    std::vector<ImWchar> ranges;
    std::vector<GlyphBitmap> icon_bitmaps;
    float icon_ascent = 0;
    std::vector<CustomGlyphs> custom;
    FontSet set;
    // The atlas built by the preload; the window's context shares it.
    std::unique_ptr<ImFontAtlas> atlas;
};

State& state() {
    static State s;
    return s;
}

// The preload's result: a whole State built on its own thread, adopted
// by the main thread before the first ImGui context uses the fonts.
std::future<std::unique_ptr<State>>& preloaded() {
    static std::future<std::unique_ptr<State>> f;
    return f;
}

// Base ranges: Latin, Latin-1 and Latin Extended-A, general punctuation
// and the replacement character. Every other character (CJK, symbols)
// joins the atlas when text holding it is handed to want_text.
const ImWchar kBase[] = {0x0020, 0x017F, 0x2000, 0x206F, 0xFFFD, 0xFFFD};

bool in_base(ImWchar c) {
    for (std::size_t i = 0; i < std::size(kBase); i += 2)
        if (c >= kBase[i] && c <= kBase[i + 1]) return true;
    return false;
}

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

void build_ranges(State& s) {
    s.ranges.assign(std::begin(kBase), std::end(kBase));
    for (ImWchar c : s.seen) {
        s.ranges.push_back(c);
        s.ranges.push_back(c);
    }
    s.ranges.push_back(0);
}

std::vector<char32_t> icon_codepoints() {
    std::vector<char32_t> out;
    for (int n = 0; n < icons::kIconCount; ++n) out.push_back(icons::codepoint(static_cast<icons::Icon>(n)));
    return out;
}

void rasterize_icons(State& s) {
    s.icon_bitmaps = rasterize(s.symbols, icon_codepoints(), s.set.icon_bake_size);
    s.icon_ascent = ascender_px(s.symbols, s.set.icon_bake_size);
}

ImFont* add_font(ImFontAtlas& atlas, const FontFile& bytes, float size, bool merge, const ImWchar* ranges,
                 int face = 0) {
    ImFontConfig cfg;
    // The atlas copies font data that it does not own, megabytes per size
    // of a CJK collection. The bytes live in State for as long as the
    // atlas, so they are handed over as owned (no copy) and the ownership
    // is taken back at once (the atlas never frees them).
    cfg.FontDataOwnedByAtlas = true;
    cfg.MergeMode = merge;
    cfg.FontNo = face;
    cfg.OversampleH = 1;
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<char*>(bytes.data()), static_cast<int>(bytes.size()),
                                              size, &cfg, ranges);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

enum class Family { Proportional, Bold, Mono };

// The faces of a family, first the one whose em sets the size.
std::vector<Face> faces_of(const State& s, Family kind) {
    std::vector<Face> faces;
    auto add = [&](const FontFile& file, int index, const FaceMetrics& m) {
        if (!file.empty()) faces.push_back(Face{&file, index, m});
    };
    if (kind == Family::Mono) add(s.mono, 0, s.mono_m);
    if (kind == Family::Bold) add(s.latin_bold, 0, s.latin_bold_m);
    if (faces.empty()) add(s.latin, 0, s.latin_m);
    const bool bold_cjk = kind == Family::Bold && s.cjk_bold;
    const auto& cjk = bold_cjk ? s.cjk_bold : s.cjk;
    if (cjk) add(cjk->bytes, static_cast<int>(cjk->face_index), bold_cjk ? s.cjk_bold_m : s.cjk_m);
    add(s.symbols, 0, s.symbols_m);
    return faces;
}

// The symbols above U+FFFF as glyphs of `font`, at the em of its faces:
// each from the first face that has it (an emoji from the Latin or the
// symbol face, a rare ideograph from the CJK face).
void add_wide_glyphs(State& s, ImFont* font, const std::vector<Face>& faces, float em_px) {
    if (s.wide.empty()) return;
    CustomGlyphs g;
    g.font = font;
    for (std::size_t k = 0; k < s.wide.size(); ++k) g.chars.push_back(static_cast<char16_t>(kWideBase + k));
    g.bitmaps.resize(s.wide.size());
    for (const Face& f : faces) {
        std::vector<std::size_t> missing;
        for (std::size_t k = 0; k < g.bitmaps.size(); ++k)
            if (g.bitmaps[k].advance <= 0) missing.push_back(k);
        if (missing.empty()) break;
        std::vector<char32_t> cps;
        for (std::size_t k : missing) cps.push_back(s.wide[k]);
        std::vector<GlyphBitmap> found = rasterize(*f.file, cps, em_px, f.index);
        for (std::size_t i = 0; i < missing.size(); ++i)
            if (found[i].advance > 0) g.bitmaps[missing[i]] = std::move(found[i]);
    }
    s.custom.push_back(std::move(g));
}

// One size of a family. The first face is sized by `size`; the faces
// behind it (CJK, then symbols) are sized to the same em, so that their
// glyphs match its glyphs whatever their own ascender and descender.
ImFont* add_family(State& s, ImFontAtlas& atlas, float size, Family kind) {
    const std::vector<Face> faces = faces_of(s, kind);
    if (faces.empty()) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        return atlas.AddFontDefault(&cfg);
    }
    const float em = size / faces.front().metrics.height_per_em;
    ImFont* font = nullptr;
    for (const Face& f : faces) {
        // The atlas sizes fonts in whole pixels.
        const float px = font ? std::max(1.0f, std::round(em * f.metrics.height_per_em)) : size;
        ImFont* added = add_font(atlas, *f.file, px, font != nullptr, s.ranges.data(), f.index);
        if (!font) font = added;
    }
    add_wide_glyphs(s, font, faces, em);
    return font;
}

// The icons font: the symbol font itself holding only the space, plus one
// custom glyph per icon.
ImFont* add_icons(State& s, ImFontAtlas& atlas) {
    if (s.symbols.empty()) return s.set.regular;
    static const ImWchar space[] = {0x20, 0x20, 0};
    ImFont* font = add_font(atlas, s.symbols, s.set.icon_bake_size, false, space);
    CustomGlyphs g;
    g.font = font;
    g.baseline = s.icon_ascent;
    for (int n = 0; n < static_cast<int>(s.icon_bitmaps.size()); ++n) g.chars.push_back(icon_char(n));
    g.bitmaps = s.icon_bitmaps;
    s.custom.push_back(std::move(g));
    return font;
}

void reserve_custom(State& s, ImFontAtlas& atlas) {
    for (CustomGlyphs& g : s.custom) {
        g.rects.clear();
        for (std::size_t i = 0; i < g.chars.size(); ++i) {
            const GlyphBitmap& bm = g.bitmaps[i];
            // No face has it: the stand-in draws as the replacement glyph.
            if (bm.advance <= 0 && bm.width == 0) {
                g.rects.push_back(-1);
                continue;
            }
            const float advance = bm.advance > 0 ? bm.advance : static_cast<float>(bm.width);
            g.rects.push_back(atlas.AddCustomRectFontGlyph(g.font, static_cast<ImWchar>(g.chars[i]),
                                                           std::max(bm.width, 1), std::max(bm.height, 1), advance,
                                                           ImVec2(bm.left, -bm.top)));
        }
    }
}

// Copies the bitmaps into the built atlas's coverage (and its colour
// pixels, when it has them already) and puts each glyph on its font's
// baseline. The window uploads the coverage alone where it can; colour
// pixels made later are converted from it, glyphs included.
void fill_custom(State& s, ImFontAtlas& atlas) {
    unsigned char* coverage = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsAlpha8(&coverage, &tw, &th);
    auto* colour = reinterpret_cast<unsigned char*>(atlas.TexPixelsRGBA32);
    for (const CustomGlyphs& g : s.custom) {
        const float baseline = g.baseline ? *g.baseline : g.font->Ascent;
        for (std::size_t i = 0; i < g.rects.size(); ++i) {
            if (g.rects[i] < 0) continue;
            const GlyphBitmap& bm = g.bitmaps[i];
            const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(g.rects[i]);
            if (!rect || !rect->IsPacked()) continue;
            if (auto* glyph = const_cast<ImFontGlyph*>(g.font->FindGlyphNoFallback(static_cast<ImWchar>(g.chars[i])))) {
                glyph->Y0 += baseline;
                glyph->Y1 += baseline;
            }
            for (int y = 0; y < bm.height; ++y)
                for (int x = 0; x < bm.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>((rect->Y + y) * tw + rect->X + x);
                    const unsigned char alpha = bm.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.width) +
                                                         static_cast<std::size_t>(x)];
                    coverage[at] = alpha;
                    if (!colour) continue;
                    unsigned char* p = colour + 4 * at;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = alpha;
                }
        }
    }
}

// In a monospace font a wide character (CJK) takes exactly two cells, so
// that the columns of mixed lines stay in line.
void align_to_cells(ImFont* font) {
    const ImFontGlyph* zero = font ? font->FindGlyphNoFallback('0') : nullptr;
    if (!zero) return;
    const float cell = zero->AdvanceX, wide = 2 * cell;
    for (ImFontGlyph& g : font->Glyphs) {
        if (g.AdvanceX <= cell * 1.25f || g.AdvanceX >= wide) continue;
        const float shift = std::floor((wide - g.AdvanceX) * 0.5f);
        g.X0 += shift;
        g.X1 += shift;
        g.AdvanceX = wide;
    }
    font->BuildLookupTable();
}

// Builds `atlas` from the state's files and characters. Touches no ImGui
// context, so the preload can run it on its own thread.
void build_atlas(State& s, ImFontAtlas& atlas) {
    const auto started = std::chrono::steady_clock::now();
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // The texture is as high as its glyphs need rather than the next power
    // of two: a fifth less to upload before the first frame, which software
    // OpenGL pays for in full.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    build_ranges(s);
    s.custom.clear();
    constexpr float kRegularSize = 14, kSmallSize = 12, kHeadingSize = 18, kCaptionSize = 13;
    s.set.regular = add_family(s, atlas, kRegularSize, Family::Proportional);
    s.set.small = add_family(s, atlas, kSmallSize, Family::Proportional);
    s.set.heading = add_family(s, atlas, kHeadingSize, Family::Proportional);
    s.set.bold = add_family(s, atlas, kRegularSize, Family::Bold);
    s.set.caption = add_family(s, atlas, kCaptionSize, Family::Bold);
    s.set.mono = add_family(s, atlas, kSmallSize, Family::Mono);
    // At the small size the editor draws with the very same glyphs.
    s.set.editor = s.editor_size == kSmallSize ? s.set.mono : add_family(s, atlas, s.editor_size, Family::Mono);
    s.set.icons = add_icons(s, atlas);
    reserve_custom(s, atlas);
    atlas.Build();
    fill_custom(s, atlas);
    align_to_cells(s.set.mono);
    if (s.set.editor != s.set.mono) align_to_cells(s.set.editor);
    s.dirty = false;
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    int glyphs = 0;
    for (const ImFont* f : atlas.Fonts) glyphs += f->Glyphs.Size;
    log::get(kTarget)->debug("atlas of {} glyphs built in {:.0f} ms ({} x {} pixels)", glyphs, took.count(),
                             atlas.TexWidth, atlas.TexHeight);
}

// The stand-in of a code point above U+FFFF, registering it when new;
// none when the private-use range is used up.
std::optional<char16_t> wide_stand_in(State& s, char32_t cp) {
    auto at = std::find(s.wide.begin(), s.wide.end(), cp);
    if (at == s.wide.end()) {
        if (s.wide.size() >= kWideMax) return std::nullopt;
        s.wide.push_back(cp);
        s.dirty = true;
        at = s.wide.end() - 1;
    }
    return static_cast<char16_t>(kWideBase + (at - s.wide.begin()));
}

// Adds the characters of `text` that lie outside the base set.
void add_chars(State& s, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const char32_t cp = utils::next_code_point(text, i);
        if (is_private_use(cp)) continue;
        if (cp > 0xFFFF) {
            wide_stand_in(s, cp);
            continue;
        }
        auto w = static_cast<ImWchar>(cp);
        if (in_base(w)) continue;
        if (s.seen.insert(w).second) s.dirty = true;
    }
}

// Symbols that the interface draws outside the text tables.
constexpr std::string_view kInterfaceSymbols = "═▲▼■⟳☁⚠•≠…";

}  // namespace

std::vector<std::string> mobile_asset_fonts(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(root, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.rfind("com_apple_MobileAsset_Font", 0) != 0) continue;
        std::error_code ec2;
        fs::directory_iterator inner(it->path(), ec2);
        if (ec2) continue;
        for (; inner != end; inner.increment(ec2)) {
            if (ec2) break;
            fs::path p = inner->path() / "AssetData" / "PingFang.ttc";
            std::error_code ec3;
            if (fs::is_regular_file(p, ec3)) out.push_back(p.string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> regular_candidates_with(const std::vector<std::string>& assets) {
    std::vector<std::string> list = REGULAR_CANDIDATES;
    auto at = std::find_if(list.begin(), list.end(), [](const std::string& p) {
        return p.size() >= 12 && p.compare(p.size() - 12, 12, "PingFang.ttc") == 0;
    });
    auto pos = at == list.end() ? list.begin() : at + 1;
    list.insert(pos, assets.begin(), assets.end());
    return list;
}

std::optional<CjkFont> choose_from(const std::vector<std::string>& candidates) {
    std::optional<CjkFont> fallback;
    for (const auto& path : candidates) {
        auto bytes = FontFile::open(path);
        if (!bytes) continue;
        auto face = best_face(bytes->view());
        if (face && face->score > 2)
            return CjkFont{path, face->name, std::move(*bytes), face->index, true};
        if (!fallback) {
            fallback = CjkFont{path, face ? face->name : "", std::move(*bytes),
                               face ? face->index : 0u, false};
        }
    }
    return fallback;
}

std::optional<CjkFont> choose_bold_from(const std::vector<std::string>& candidates) {
    std::optional<CjkFont> fallback;
    for (const auto& path : candidates) {
        auto bytes = FontFile::open(path);
        if (!bytes) continue;
        auto face = best_bold_face(bytes->view());
        if (!face || face->score < 0) continue;
        if (face->score > 2) return CjkFont{path, face->name, std::move(*bytes), face->index, true};
        if (!fallback) fallback = CjkFont{path, face->name, std::move(*bytes), face->index, false};
    }
    return fallback;
}

std::optional<CjkFont> choose_cjk_font() { return choose_from(regular_candidates_with(mobile_asset_fonts())); }

std::optional<CjkFont> choose_cjk_bold_font() {
    std::vector<std::string> list = BOLD_CANDIDATES;
    auto assets = mobile_asset_fonts();
    list.insert(list.end(), assets.begin(), assets.end());
    return choose_bold_from(list);
}

const FontSet& font_set() { return state().set; }

namespace {

void load_files(State& s) {
    s.latin = open_or_empty(kLatin);
    s.latin_bold = open_or_empty(kLatinBold);
    s.mono = open_or_empty(kMono);
    s.symbols = open_or_empty(kSymbols);
    s.cjk = choose_cjk_font();
    s.cjk_bold = choose_cjk_bold_font();
    s.latin_m = measure_face(s.latin);
    s.latin_bold_m = measure_face(s.latin_bold);
    s.mono_m = measure_face(s.mono);
    s.symbols_m = measure_face(s.symbols);
    if (s.cjk) s.cjk_m = measure_face(s.cjk->bytes, static_cast<int>(s.cjk->face_index));
    if (s.cjk_bold) s.cjk_bold_m = measure_face(s.cjk_bold->bytes, static_cast<int>(s.cjk_bold->face_index));
    s.loaded = true;
    rasterize_icons(s);
}

// The first kNoteBytes of `file`; empty when it cannot be read.
std::string note_start(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return {};
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::min<std::uintmax_t>(size, kNoteBytes), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// The preload's job: the files, the characters and a finished atlas.
std::unique_ptr<State> prepare(const std::string& texts, const std::filesystem::path& note, float editor_size) {
    auto s = std::make_unique<State>();
    load_files(*s);
    add_chars(*s, texts);
    if (!note.empty()) add_chars(*s, note_start(note));
    add_chars(*s, kInterfaceSymbols);
    s->editor_size = editor_size;
    s->atlas = std::make_unique<ImFontAtlas>();
    build_atlas(*s, *s->atlas);
    return s;
}

// Takes over the preload's result, keeping characters wanted meanwhile.
void adopt_preload() {
    auto& job = preloaded();
    if (!job.valid()) return;
    const auto asked = std::chrono::steady_clock::now();
    std::unique_ptr<State> ready = job.get();
    const std::chrono::duration<double, std::milli> waited = std::chrono::steady_clock::now() - asked;
    log::get(kTarget)->debug("preloaded fonts taken after waiting {:.0f} ms", waited.count());
    State& s = state();
    for (ImWchar c : s.seen)
        if (ready->seen.insert(c).second) ready->dirty = true;
    if (!s.wide.empty()) {
        ready->wide = s.wide;
        ready->dirty = true;
    }
    s = std::move(*ready);
}

}  // namespace

void preload(const std::vector<std::string_view>& texts, float editor_size, std::filesystem::path note) {
    if (preloaded().valid()) return;
    std::string joined;
    for (auto t : texts) joined.append(t).push_back('\n');
    preloaded() = std::async(std::launch::async, [joined = std::move(joined), note = std::move(note), editor_size] {
        return prepare(joined, note, editor_size);
    });
}

ImFontAtlas* preloaded_atlas() {
    adopt_preload();
    return state().atlas.get();
}

std::string setup_fonts(app::Toolkit&) {
    adopt_preload();
    State& s = state();
    auto log = log::get(kTarget);
    if (!s.loaded) load_files(s);
    if (s.symbols.empty()) log->warn("icon font {} not found; icons stay blank", kSymbols);
    std::string description;
    if (!s.cjk) {
        log->warn("no CJK system font found; Chinese text may not render");
    } else {
        log->info("CJK font: {} (face {}, \"{}\", traditional={})", s.cjk->path, s.cjk->face_index,
                  s.cjk->face_name, s.cjk->traditional ? "true" : "false");
        description = s.cjk->face_name + " (" + s.cjk->path + ")";
    }
    if (s.cjk_bold)
        log->info("bold font: {} (face {}, \"{}\")", s.cjk_bold->path, s.cjk_bold->face_index,
                  s.cjk_bold->face_name);
    else
        log->warn("no bold CJK font found; tree names use the regular face");
    add_chars(s, kInterfaceSymbols);
    ImGuiIO& io = ImGui::GetIO();
    // The preloaded atlas is complete unless characters or the editor's
    // size changed since; another context's atlas is built here.
    if (io.Fonts != s.atlas.get() || s.dirty || !s.set.regular) build_atlas(s, *io.Fonts);
    io.FontDefault = s.set.regular;
    return description;
}

void want_text(std::string_view text) { add_chars(state(), text); }

void set_editor_size(float px) {
    State& s = state();
    if (px != s.editor_size) {
        s.editor_size = px;
        s.dirty = true;
    }
}

bool rebuild_needed() { return state().dirty; }

bool rebuild_if_needed() {
    State& s = state();
    if (!s.dirty) return false;
    ImGuiIO& io = ImGui::GetIO();
    build_atlas(s, *io.Fonts);
    io.FontDefault = s.set.regular;
    return true;
}

void reset() {
    State& s = state();
    s.set = FontSet{};
    s.dirty = true;
}

char16_t icon_char(int n) { return static_cast<char16_t>(kIconBase + n); }

std::string drawable(std::string_view text) {
    State& s = state();
    add_chars(s, text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t from = i;
        const char32_t cp = utils::next_code_point(text, i);
        const auto stand_in = cp > 0xFFFF ? wide_stand_in(s, cp) : std::nullopt;
        if (stand_in)
            utils::append_utf8(out, *stand_in);
        else
            out.append(text.substr(from, i - from));
    }
    return out;
}

std::vector<StandIn> stand_ins() {
    const State& s = state();
    std::vector<StandIn> out;
    out.reserve(s.wide.size());
    for (std::size_t k = 0; k < s.wide.size(); ++k)
        out.push_back(StandIn{s.wide[k], static_cast<char16_t>(kWideBase + k)});
    return out;
}

}  // namespace velmora::ui::fonts
