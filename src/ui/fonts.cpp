#include "ui/fonts.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <set>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "ui/font_faces.hpp"
#include "ui/font_file.hpp"
#include "ui/icons.hpp"
#include "app/toolkit.hpp"
#include "utils/log.hpp"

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
// and monospace faces, and the outline emoji font of the icons.
constexpr const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kLatinBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kSymbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

FontFile open_or_empty(const std::string& path) {
    auto file = FontFile::open(path);
    return file ? std::move(*file) : FontFile{};
}

struct IconBitmap {
    int width = 0, height = 0;
    float advance = 0, left = 0, top = 0;
    std::vector<unsigned char> alpha;
};

struct State {
    bool loaded = false;  // the files below have been looked for
    std::optional<CjkFont> cjk, cjk_bold;
    FontFile latin, latin_bold, symbols;  // empty when missing
    std::set<ImWchar> seen;               // characters beyond the base set
    bool dirty = true;
    float editor_size = 16;
    std::vector<ImWchar> ranges;
    std::vector<IconBitmap> icon_bitmaps;
    std::vector<int> icon_rects;
    float icon_ascent = 0;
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

void build_ranges(State& s) {
    s.ranges.assign(std::begin(kBase), std::end(kBase));
    for (ImWchar c : s.seen) {
        s.ranges.push_back(c);
        s.ranges.push_back(c);
    }
    s.ranges.push_back(0);
}

void rasterize_icons(State& s) {
    s.icon_bitmaps.clear();
    if (s.symbols.empty()) return;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(s.symbols.data()),
                           static_cast<FT_Long>(s.symbols.size()), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(s.set.icon_bake_size));
        s.icon_ascent = static_cast<float>(face->size->metrics.ascender) / 64.0f;
        for (int n = 0; n < icons::kIconCount; ++n) {
            IconBitmap bm;
            char32_t cp = icons::codepoint(static_cast<icons::Icon>(n));
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0 && face->glyph->bitmap.buffer) {
                const FT_Bitmap& b = face->glyph->bitmap;
                bm.width = static_cast<int>(b.width);
                bm.height = static_cast<int>(b.rows);
                bm.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
                bm.left = static_cast<float>(face->glyph->bitmap_left);
                bm.top = static_cast<float>(face->glyph->bitmap_top);
                bm.alpha.resize(static_cast<std::size_t>(bm.width) * bm.height);
                for (int y = 0; y < bm.height; ++y)
                    std::copy_n(b.buffer + y * b.pitch, bm.width, bm.alpha.data() + y * bm.width);
            }
            s.icon_bitmaps.push_back(std::move(bm));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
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

// One size of the proportional family: Latin face, then the CJK face,
// then the symbol font for what both lack.
ImFont* add_family(State& s, ImFontAtlas& atlas, float size, bool bold) {
    const ImWchar* r = s.ranges.data();
    ImFont* font = nullptr;
    bool merge = false;
    auto add = [&](const FontFile& bytes, int face) {
        if (bytes.empty()) return;
        ImFont* f = add_font(atlas, bytes, size, merge, r, face);
        if (!font) font = f;
        merge = true;
    };
    if (bold && s.cjk_bold) add(s.cjk_bold->bytes, static_cast<int>(s.cjk_bold->face_index));
    add(bold && !s.cjk_bold && !s.latin_bold.empty() ? s.latin_bold : s.latin, 0);
    if (s.cjk) add(s.cjk->bytes, static_cast<int>(s.cjk->face_index));
    add(s.symbols, 0);
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        font = atlas.AddFontDefault(&cfg);
    }
    return font;
}

// Builds `atlas` from the state's files and characters. Touches no ImGui
// context, so the preload can run it on its own thread.
void build_atlas(State& s, ImFontAtlas& atlas) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    build_ranges(s);
    s.set.regular = add_family(s, atlas, 14, false);
    // Small text is the regular face drawn at 12 points.
    s.set.small = s.set.regular;
    constexpr float kHeadingSize = 18;
    s.set.heading = add_family(s, atlas, kHeadingSize, false);
    s.set.bold = add_family(s, atlas, 14, true);
    // At the heading's size (the default) the editor draws with the very
    // same glyphs, so they are baked once.
    s.set.editor = s.editor_size == kHeadingSize ? s.set.heading : add_family(s, atlas, s.editor_size, false);

    // The icons font: the symbol font itself (so ascent matches the
    // rasterised glyphs) holding only the space, plus one custom glyph
    // per icon.
    static const ImWchar space[] = {0x20, 0x20, 0};
    s.set.icons = s.symbols.empty() ? s.set.regular
                                    : add_font(atlas, s.symbols, s.set.icon_bake_size, false, space);
    s.icon_rects.clear();
    if (!s.symbols.empty()) {
        for (int n = 0; n < static_cast<int>(s.icon_bitmaps.size()); ++n) {
            const IconBitmap& bm = s.icon_bitmaps[static_cast<std::size_t>(n)];
            int w = std::max(bm.width, 1), h = std::max(bm.height, 1);
            float advance = bm.advance > 0 ? bm.advance : s.set.icon_bake_size;
            s.icon_rects.push_back(atlas.AddCustomRectFontGlyph(
                s.set.icons, static_cast<ImWchar>(icon_char(n)), w, h, advance,
                ImVec2(bm.left, s.icon_ascent - bm.top)));
        }
    }
    atlas.Build();
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &tw, &th);
    for (std::size_t n = 0; n < s.icon_rects.size(); ++n) {
        const IconBitmap& bm = s.icon_bitmaps[n];
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(s.icon_rects[n]);
        if (!rect || !rect->IsPacked()) continue;
        for (int y = 0; y < bm.height; ++y)
            for (int x = 0; x < bm.width; ++x) {
                unsigned char* p = pixels + 4 * ((rect->Y + y) * tw + rect->X + x);
                p[0] = p[1] = p[2] = 255;
                p[3] = bm.alpha[static_cast<std::size_t>(y) * bm.width + x];
            }
    }
    s.dirty = false;
}

// Adds the characters of `text` that lie outside the base set.
void add_chars(State& s, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        unsigned int cp = 0;
        int n = ImTextCharFromUtf8(&cp, p, end);
        p += n > 0 ? n : 1;
        if (cp > 0xFFFF || cp == 0) continue;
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
    s.symbols = open_or_empty(kSymbols);
    s.cjk = choose_cjk_font();
    s.cjk_bold = choose_cjk_bold_font();
    s.loaded = true;
    rasterize_icons(s);
}

// The preload's job: the files, the characters and a finished atlas.
std::unique_ptr<State> prepare(const std::string& texts, float editor_size) {
    auto s = std::make_unique<State>();
    load_files(*s);
    add_chars(*s, texts);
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
    std::unique_ptr<State> ready = job.get();
    State& s = state();
    for (ImWchar c : s.seen)
        if (ready->seen.insert(c).second) ready->dirty = true;
    s = std::move(*ready);
}

}  // namespace

void preload(const std::vector<std::string_view>& texts, float editor_size) {
    if (preloaded().valid()) return;
    std::string joined;
    for (auto t : texts) joined.append(t).push_back('\n');
    preloaded() = std::async(std::launch::async, [joined = std::move(joined), editor_size] {
        return prepare(joined, editor_size);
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

char16_t icon_char(int n) { return static_cast<char16_t>(0xE000 + n); }

}  // namespace velmora::ui::fonts
