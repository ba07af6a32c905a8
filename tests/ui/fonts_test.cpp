// The font files as mapped bytes, the atlas prepared ahead of the window
// and how characters and sizes reach it later.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include "app/app_fixture.hpp"
#include "i18n/texts.hpp"
#include "ui/fonts/font_file.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/headless.hpp"
#include "app/toolkit.hpp"

using namespace velmora;
namespace fonts = velmora::ui::fonts;

namespace {

// FindGlyph would return the fallback glyph for an absent character; this lookup returns null, so
// absence can be seen. A null font counts as having no glyph.
bool has_glyph(const ImFont* f, char16_t c) { return f && f->FindGlyphNoFallback(static_cast<ImWchar>(c)); }

// The first character of the Chinese texts that no English text holds.
char16_t chinese_only_char() {
    for (auto text : i18n::ZH.entries) {
        // Stops two bytes before the end, so that b(1) and b(2) stay inside the text.
        for (std::size_t i = 0; i + 2 < text.size(); ++i) {
            auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
            // Only a lead byte of the form 1110xxxx starts a three-byte UTF-8 character; other
            // bytes, continuation bytes included, are stepped over.
            if ((b(0) & 0xF0) != 0xE0) continue;
            // Joins 4, 6 and 6 bits: E4 B8 AD gives 0x4000 + 0xE00 + 0x2D = 0x4E2D, which is 中.
            char16_t c = static_cast<char16_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
            // Keeps ideographs only; Chinese punctuation such as U+3002 falls outside the range.
            if (c < 0x4E00 || c > 0x9FFF) continue;
            std::string utf8(text.substr(i, 3));
            bool in_english = false;
            for (auto en : i18n::EN.entries) in_english = in_english || en.find(utf8) != std::string_view::npos;
            if (!in_english) return c;
        }
    }
    // Zero means that no such character exists; the caller asserts against it.
    return 0;
}

}  // namespace

TEST(FontFile, MapsWholeRegularFilesOnly) {
    auto dir = std::filesystem::temp_directory_path() / ("velm-fontfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "folder");
    std::string bytes(100000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(dir / "font.ttf", std::ios::binary) << bytes;
    std::ofstream(dir / "empty.ttf", std::ios::binary);

    auto f = fonts::FontFile::open((dir / "font.ttf").string());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->view(), bytes);
    // Taken before the move, to compare the address afterwards: an atlas holding this pointer
    // depends on it staying valid.
    const char* at = f->data();
    fonts::FontFile moved = std::move(*f);
    EXPECT_EQ(moved.data(), at) << "moving keeps the bytes where they are";
    EXPECT_EQ(moved.view(), bytes);
    EXPECT_TRUE(f->empty());

    // An empty file opens successfully with no bytes, which keeps it apart from a folder or a
    // missing file, where open gives nothing.
    auto e = fonts::FontFile::open((dir / "empty.ttf").string());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->empty());
    EXPECT_FALSE(fonts::FontFile::open((dir / "folder").string()));
    EXPECT_FALSE(fonts::FontFile::open((dir / "missing.ttf").string()));
    std::filesystem::remove_all(dir);
}

TEST(Fonts, PreloadedAtlasIsCompleteAndSharesTheFontBytes) {
    // The order matters: preload makes the atlas, the context is created around it, and
    // setup_fonts then installs the fonts in that context.
    fonts::preload({"中文 設定 ⟳"}, 20);
    ImFontAtlas* atlas = fonts::preloaded_atlas();
    ASSERT_NE(atlas, nullptr);
    ImGuiContext* ctx = ImGui::CreateContext(atlas);
    app::Toolkit tk;
    std::string description = fonts::setup_fonts(tk);
    EXPECT_EQ(ImGui::GetIO().Fonts, atlas);
    EXPECT_FALSE(fonts::rebuild_needed()) << "nothing is left for a rebuild before the first frame";

    // Held by reference, so the checks after the rebuild below read the new fonts without asking
    // again.
    const auto& set = fonts::font_set();
    ASSERT_NE(set.regular, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, set.regular);
    EXPECT_FLOAT_EQ(set.editor->FontSize, 20);
    // The heading keeps its own size, whatever the editor's size of 20.
    EXPECT_FLOAT_EQ(set.heading->FontSize, 18);
    EXPECT_TRUE(has_glyph(set.regular, u'A'));
    // An empty description means that no CJK font was found; the Chinese checks would then fail
    // for want of a font.
    if (!description.empty()) {
        EXPECT_TRUE(has_glyph(set.regular, u'中'));
        EXPECT_TRUE(has_glyph(set.editor, u'設'));
        // In none of the texts so far, so it must be absent now for its arrival after the rebuild
        // to mean anything.
        EXPECT_FALSE(has_glyph(set.regular, u'貓'));
    }

    // Each font file is handed to the atlas once, whatever the number of
    // sizes and families using it, and the atlas never frees it.
    std::set<const void*> data;
    for (const auto& cfg : atlas->ConfigData) {
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
        data.insert(cfg.FontData);
    }
    // The atlas has a config for each font and source, but the set counts distinct pointers, so a
    // file loaded again for another size would push it up.
    EXPECT_LE(data.size(), 6u);

    // A new character joins at the next rebuild; at the search hits' size
    // the editor shares their monospace glyphs.
    fonts::want_text("貓");
    fonts::set_editor_size(12);
    // One rebuild serves both requests, the new character and the new editor size.
    EXPECT_TRUE(fonts::rebuild_if_needed());
    EXPECT_EQ(set.editor, set.mono);
    if (!description.empty()) {
        EXPECT_TRUE(has_glyph(set.regular, u'貓'));
    }
    // A rebuild may replace the font objects, so the default must be pointed at the current one.
    EXPECT_EQ(ImGui::GetIO().FontDefault, set.regular);

    // Reset while the context still exists. The context was given its atlas, so destroying it does
    // not free that atlas.
    fonts::reset();
    ImGui::DestroyContext(ctx);
}

// The note a start opens is read by the preload, so that showing it needs
// no rebuild of the atlas before the first frame; a note that cannot be
// read leaves the atlas as the texts make it. (The readable note comes
// last: characters once wanted stay wanted.)
TEST(Fonts, ThePreloadTakesTheCharactersOfTheStartingNote) {
    const auto dir = std::filesystem::temp_directory_path() / ("velm-note-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string note = "鵝 and 鴨 on the pond\n";
    std::ofstream(dir / "note.txt", std::ios::binary) << note;
    struct Case {
        std::filesystem::path file;
        // Whether the note's characters are expected in the atlas: not for a missing file, nor for
        // a folder.
        bool read;
    } cases[] = {{dir / "missing.txt", false}, {dir, false}, {dir / "note.txt", true}};
    for (const auto& c : cases) {
        fonts::preload({"中文"}, 16, c.file);
        ImGuiContext* ctx = ImGui::CreateContext(fonts::preloaded_atlas());
        app::Toolkit tk;
        const bool cjk = !fonts::setup_fonts(tk).empty();
        EXPECT_FALSE(fonts::rebuild_needed()) << c.file;
        if (cjk) {
            // Compared with c.read, so the failing cases also check that the characters are
            // absent.
            EXPECT_EQ(has_glyph(fonts::font_set().regular, u'鵝'), c.read) << c.file;
            EXPECT_EQ(has_glyph(fonts::font_set().editor, u'鴨'), c.read) << c.file;
        }
        if (c.read) {
            // Asking again for characters already in the atlas must not mark it for a rebuild.
            fonts::want_text(note);
            EXPECT_FALSE(fonts::rebuild_needed()) << "the note's characters were already there";
        }
        fonts::reset();
        ImGui::DestroyContext(ctx);
    }
    std::filesystem::remove_all(dir);
}

class FontsOfTheLanguage : public velmora::testing::AppFixture {};

TEST_F(FontsOfTheLanguage, AnotherLanguageTextsJoinWhenItIsChosen) {
    const char16_t c = chinese_only_char();
    ASSERT_NE(c, 0);
    // Made before the app, so that there is a context with fonts when the app starts.
    ui::Headless headless(true);
    if (!has_glyph(fonts::font_set().regular, u'A')) GTEST_SKIP() << "no fonts";
    app::VelmApp::Options with_fonts{true, false, false};
    make_app(with_fonts);  // English
    if (app->font_description.empty()) GTEST_SKIP() << "no CJK font on this system";
    EXPECT_FALSE(fonts::rebuild_needed());
    EXPECT_FALSE(has_glyph(fonts::font_set().regular, c));

    app->end_of_frame();
    EXPECT_FALSE(fonts::rebuild_needed()) << "the same language wants nothing new";

    // Changing the setting does nothing by itself; end_of_frame notices it and wants the new
    // texts, and the glyphs arrive only with the rebuild after that.
    app->settings.language = config::Language::Zh;
    app->end_of_frame();
    ASSERT_TRUE(fonts::rebuild_needed());
    fonts::rebuild_if_needed();
    EXPECT_TRUE(has_glyph(fonts::font_set().regular, c));
}

namespace {

// Height of the drawn glyph, not of the line. A missing font or glyph gives 0.
float glyph_height(const ImFont* f, ImWchar c) {
    const ImFontGlyph* g = f ? f->FindGlyphNoFallback(c) : nullptr;
    return g ? g->Y1 - g->Y0 : 0;
}

// The fonts of a fresh context with the interface fonts installed.
class RealFonts : public ::testing::Test {
protected:
    void SetUp() override {
        headless_ = std::make_unique<ui::Headless>(true);
        // Skipping in SetUp keeps the test body from running; TearDown still runs and releases the
        // context.
        if (!has_glyph(fonts::font_set().regular, u'A')) GTEST_SKIP() << "no fonts";
    }
    void TearDown() override { headless_.reset(); }
    std::unique_ptr<ui::Headless> headless_;
};

}  // namespace

TEST_F(RealFonts, ChineseGlyphsMatchTheLatinOnesAsTheirOwnFontDrawsThem) {
    auto cjk = fonts::choose_cjk_font();
    if (!cjk) GTEST_SKIP() << "no CJK font on this system";
    fonts::want_text("中國");
    fonts::set_editor_size(40);
    fonts::rebuild_if_needed();

    // The proportion of an ideograph to a capital in the CJK font alone.
    ImFontAtlas reference;
    // The same FreeType rasteriser is named for the reference, so that hinting by another builder
    // does not colour the comparison.
    reference.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImFontConfig cfg;
    // The bytes belong to `cjk`, so the atlas must not free them, and `cjk` has to outlive the
    // Build below.
    cfg.FontDataOwnedByAtlas = false;
    cfg.FontNo = static_cast<int>(cjk->face_index);
    // Inclusive pairs ended by a zero: H, 中 and 國, one character each. ImGui keeps the pointer and
    // reads the ranges during Build, so the array must last until then.
    static const ImWchar ranges[] = {'H', 'H', 0x4E2D, 0x4E2D, 0x570B, 0x570B, 0};
    const ImFont* alone = reference.AddFontFromMemoryTTF(const_cast<char*>(cjk->bytes.data()),
                                                          static_cast<int>(cjk->bytes.size()), 80, &cfg, ranges);
    ASSERT_TRUE(reference.Build());
    for (ImWchar c : {0x4E2D, 0x570B}) {
        // Dividing by the capital's height cancels the font size, so a reference at 80 can be held
        // against fonts of 18 and 40.
        const float expected = glyph_height(alone, c) / glyph_height(alone, 'H');
        ASSERT_GT(expected, 0);
        const auto& set = fonts::font_set();
        for (const ImFont* f : {set.heading, set.editor}) {
            const float ratio = glyph_height(f, c) / glyph_height(f, 'H');
            // Leaves 8 percent for rounding to pixels: an expected proportion of 1.25 accepts
            // about 1.15 to 1.35.
            EXPECT_NEAR(ratio / expected, 1.0f, 0.08f) << "font of size " << f->FontSize << ", U+" << std::hex << c;
        }
    }
}

TEST_F(RealFonts, TheEditorAndTheHitsAreMonospaceAndCaptionsAreBakedAtTheirSize) {
    fonts::set_editor_size(17);
    fonts::rebuild_if_needed();
    const auto& set = fonts::font_set();
    for (const ImFont* f : {set.editor, set.mono}) {
        // The advance of '0' is the cell that narrow, wide and blank characters must all match.
        const float cell = f->GetCharAdvance('0');
        for (ImWchar c : {'i', 'M', 'W', '.', ' '}) EXPECT_FLOAT_EQ(f->GetCharAdvance(c), cell) << char(c);
    }
    EXPECT_FLOAT_EQ(set.editor->FontSize, 17);
    EXPECT_FLOAT_EQ(set.mono->FontSize, 12);
    EXPECT_FLOAT_EQ(set.small->FontSize, 12) << "captions are drawn at their size, not scaled from another";
    // The counterpart: the interface font is proportional, so a narrow and a wide letter must
    // differ.
    EXPECT_NE(set.regular->GetCharAdvance('i'), set.regular->GetCharAdvance('M'));

    // The Latin checks above have already run by now; only the two-cell rule needs a CJK font.
    if (!fonts::choose_cjk_font()) GTEST_SKIP() << "no CJK font on this system";
    fonts::want_text("中");
    fonts::rebuild_if_needed();
    for (const ImFont* f : {set.editor, set.mono})
        EXPECT_FLOAT_EQ(f->GetCharAdvance(u'中'), 2 * f->GetCharAdvance('0')) << "a CJK character takes two cells";
}

TEST_F(RealFonts, SymbolsAboveTheBasicPlaneDrawThroughTheirStandIns) {
    const std::string text = "\U0001F5D1 Delete \U0001F5C0 新";
    const std::string shown = fonts::drawable(text);
    EXPECT_EQ(fonts::drawable("plain 中文 ➕"), "plain 中文 ➕");
    fonts::rebuild_if_needed();
    const auto& set = fonts::font_set();
    int stand_ins = 0;
    for (const char* p = shown.c_str(); *p;) {
        unsigned int c = 0;
        // Returns the number of bytes read, which moves p to the next character; a malformed
        // sequence would give U+FFFD.
        p += ImTextCharFromUtf8(&c, p, nullptr);
        ASSERT_NE(c, 0xFFFDu) << "nothing is left for the replacement glyph";
        if (c < 0xE000 || c > 0xF8FF) continue;
        ++stand_ins;
        for (const ImFont* f : {set.regular, set.small, set.heading, set.bold}) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(static_cast<ImWchar>(c));
            ASSERT_TRUE(g);
            // For a font of size 12 this asks for a width above 3.6 and a bottom edge no lower
            // than 13.
            EXPECT_GT(g->X1 - g->X0, f->FontSize * 0.3f) << "the symbol is drawn at the text's size";
            EXPECT_LE(g->Y1, f->FontSize + 1) << "within the line";
        }
    }
    // One for each of the two symbols in the text.
    EXPECT_EQ(stand_ins, 2);
    EXPECT_EQ(fonts::drawable(text), shown) << "a symbol keeps its stand-in";
}
