// The font files as mapped bytes, the atlas prepared ahead of the window
// and how characters and sizes reach it later.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <imgui.h>

#include "app/app_fixture.hpp"
#include "i18n/texts.hpp"
#include "ui/font_file.hpp"
#include "ui/fonts.hpp"
#include "ui/headless.hpp"
#include "app/toolkit.hpp"

using namespace velmora;
namespace fonts = velmora::ui::fonts;

namespace {

bool has_glyph(const ImFont* f, char16_t c) { return f && f->FindGlyphNoFallback(static_cast<ImWchar>(c)); }

// The first character of the Chinese texts that no English text holds.
char16_t chinese_only_char() {
    for (auto text : i18n::ZH.entries) {
        for (std::size_t i = 0; i + 2 < text.size(); ++i) {
            auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
            if ((b(0) & 0xF0) != 0xE0) continue;
            char16_t c = static_cast<char16_t>(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
            if (c < 0x4E00 || c > 0x9FFF) continue;
            std::string utf8(text.substr(i, 3));
            bool in_english = false;
            for (auto en : i18n::EN.entries) in_english = in_english || en.find(utf8) != std::string_view::npos;
            if (!in_english) return c;
        }
    }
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
    const char* at = f->data();
    fonts::FontFile moved = std::move(*f);
    EXPECT_EQ(moved.data(), at) << "moving keeps the bytes where they are";
    EXPECT_EQ(moved.view(), bytes);
    EXPECT_TRUE(f->empty());

    auto e = fonts::FontFile::open((dir / "empty.ttf").string());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->empty());
    EXPECT_FALSE(fonts::FontFile::open((dir / "folder").string()));
    EXPECT_FALSE(fonts::FontFile::open((dir / "missing.ttf").string()));
    std::filesystem::remove_all(dir);
}

TEST(Fonts, PreloadedAtlasIsCompleteAndSharesTheFontBytes) {
    fonts::preload({"中文 設定 ⟳"}, 20);
    ImFontAtlas* atlas = fonts::preloaded_atlas();
    ASSERT_NE(atlas, nullptr);
    ImGuiContext* ctx = ImGui::CreateContext(atlas);
    app::Toolkit tk;
    std::string description = fonts::setup_fonts(tk);
    EXPECT_EQ(ImGui::GetIO().Fonts, atlas);
    EXPECT_FALSE(fonts::rebuild_needed()) << "nothing is left for a rebuild before the first frame";

    const auto& set = fonts::font_set();
    ASSERT_NE(set.regular, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, set.regular);
    EXPECT_FLOAT_EQ(set.editor->FontSize, 20);
    EXPECT_FLOAT_EQ(set.heading->FontSize, 18);
    EXPECT_TRUE(has_glyph(set.regular, u'A'));
    if (!description.empty()) {
        EXPECT_TRUE(has_glyph(set.regular, u'中'));
        EXPECT_TRUE(has_glyph(set.editor, u'設'));
        EXPECT_FALSE(has_glyph(set.regular, u'貓'));
    }

    // Each font file is handed to the atlas once, whatever the number of
    // sizes and families using it, and the atlas never frees it.
    std::set<const void*> data;
    for (const auto& cfg : atlas->ConfigData) {
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
        data.insert(cfg.FontData);
    }
    EXPECT_LE(data.size(), 5u);

    // A new character joins at the next rebuild; at the heading's size the
    // editor shares the heading's glyphs.
    fonts::want_text("貓");
    fonts::set_editor_size(18);
    EXPECT_TRUE(fonts::rebuild_if_needed());
    EXPECT_EQ(set.editor, set.heading);
    if (!description.empty()) EXPECT_TRUE(has_glyph(set.regular, u'貓'));
    EXPECT_EQ(ImGui::GetIO().FontDefault, set.regular);

    fonts::reset();
    ImGui::DestroyContext(ctx);
}

class FontsOfTheLanguage : public velmora::testing::AppFixture {};

TEST_F(FontsOfTheLanguage, AnotherLanguageTextsJoinWhenItIsChosen) {
    const char16_t c = chinese_only_char();
    ASSERT_NE(c, 0);
    ui::Headless headless(true);
    if (!has_glyph(fonts::font_set().regular, u'A')) GTEST_SKIP() << "no fonts";
    app::VelmApp::Options with_fonts{true, false, false};
    make_app(with_fonts);  // English
    if (app->font_description.empty()) GTEST_SKIP() << "no CJK font on this system";
    EXPECT_FALSE(fonts::rebuild_needed());
    EXPECT_FALSE(has_glyph(fonts::font_set().regular, c));

    app->end_of_frame();
    EXPECT_FALSE(fonts::rebuild_needed()) << "the same language wants nothing new";

    app->settings.language = config::Language::Zh;
    app->end_of_frame();
    ASSERT_TRUE(fonts::rebuild_needed());
    fonts::rebuild_if_needed();
    EXPECT_TRUE(has_glyph(fonts::font_set().regular, c));
}
