// The font texture as the window's OpenGL context samples it: in a real
// window (under a private Xvfb when no display is set), every glyph drawn
// texel for texel must come out as the atlas's coverage in white, for the
// glyphs of the first frame and for those that join the atlas later.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/toolkit.hpp"
#include "support/private_display.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/font_texture.hpp"
#include "ui/shell/gl_window.hpp"

using namespace velmora;
namespace fonts = velmora::ui::fonts;

namespace {

constexpr int kWidth = 240, kHeight = 120;

// A window with the interface fonts and ImGui's OpenGL backend, its font
// texture made by font_texture as the program's window makes it.
class FontTexture : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no X server for a window (Xvfb): " << SDL_GetError();
        ui::gl_window::set_attributes();
        window_ = SDL_CreateWindow("font texture", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
        if (window_) gl_ = SDL_GL_CreateContext(window_);
        if (!gl_) {
            ADD_FAILURE() << "no OpenGL 3.2 window: " << SDL_GetError();
            if (window_) SDL_DestroyWindow(window_);
            window_ = nullptr;
            return;
        }
        fonts::preload({"中文"}, 16);
        ImGui::CreateContext(fonts::preloaded_atlas());
        ImGui::GetIO().IniFilename = nullptr;
        fonts::setup_fonts(toolkit_);
        ui::gl_window::attach_imgui(window_, gl_);
        ui::font_texture::create_device_objects();
    }
    void TearDown() override {
        if (window_) ui::gl_window::shut_down(window_, gl_);
        else SDL_Quit();
        window_ = nullptr;
    }

    // Draws glyph `c` of `font` texel for texel (its atlas rectangle at
    // its own size, white) and returns how far any drawn pixel is from the
    // atlas's coverage there; -1 when the font has no such glyph or its
    // coverage is blank (a glyph always has some ink).
    int worst_difference(const ImFont* font, ImWchar c) {
        const ImFontGlyph* g = font ? font->FindGlyphNoFallback(c) : nullptr;
        if (!g) return -1;
        ImFontAtlas* atlas = ImGui::GetIO().Fonts;
        unsigned char* coverage = nullptr;
        int tw = 0, th = 0;
        atlas->GetTexDataAsAlpha8(&coverage, &tw, &th);
        const int x0 = static_cast<int>(std::lround(g->U0 * static_cast<float>(tw)));
        const int y0 = static_cast<int>(std::lround(g->V0 * static_cast<float>(th)));
        const int w = static_cast<int>(std::lround((g->U1 - g->U0) * static_cast<float>(tw)));
        const int h = static_cast<int>(std::lround((g->V1 - g->V0) * static_cast<float>(th)));
        if (w <= 0 || h <= 0 || w > kWidth - 8 || h > kHeight - 8) return -1;

        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        const ImVec2 at(4, 4);
        ImGui::GetForegroundDrawList()->AddImage(atlas->TexID, at, ImVec2(at.x + static_cast<float>(w), at.y + static_cast<float>(h)),
                                                 ImVec2(g->U0, g->V0), ImVec2(g->U1, g->V1), IM_COL32_WHITE);
        ImGui::Render();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<unsigned char> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        SDL_GL_SwapWindow(window_);

        int worst = 0, ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int want = coverage[(y0 + y) * tw + x0 + x];
                ink += want;
                const int row = kHeight - 1 - (4 + y);  // rows are read from the bottom
                const unsigned char* p = &rgba[(static_cast<std::size_t>(row) * kWidth + 4 + x) * 4];
                // White at that coverage over black: every channel equals it.
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(p[k] - want));
            }
        return ink > 0 ? worst : -1;
    }

    velmora::testing::PrivateDisplay display_{"640x480x24"};  // when none is named; ended with the test
    SDL_Window* window_ = nullptr;
    SDL_GLContext gl_ = nullptr;
    app::Toolkit toolkit_;
};

}  // namespace

TEST_F(FontTexture, EveryGlyphDrawsAsItsCoverageBeforeAndAfterARebuild) {
    if (!window_) return;
    EXPECT_TRUE(ui::font_texture::single_channel()) << "this system's OpenGL can swizzle; the texture should be one channel";
    struct Case {
        const char* what;
        std::string text;  // wanted after the first frame ("" for glyphs of the first atlas)
        ImFont* fonts::FontSet::*font;
        ImWchar glyph;
    };
    const Case cases[] = {
        {"a Latin letter of the first atlas", "", &fonts::FontSet::regular, u'g'},
        {"an ideograph of the first atlas", "", &fonts::FontSet::regular, u'中'},
        {"an icon (a bitmap of our own)", "", &fonts::FontSet::icons, static_cast<ImWchar>(fonts::icon_char(0))},
        {"an ideograph wanted after the first frame", "鷺", &fonts::FontSet::editor, u'鷺'},
    };
    ASSERT_GE(worst_difference(fonts::font_set().regular, u'g'), 0) << "no Latin font on this system";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.text.empty()) {
            fonts::want_text(c.text);
            ASSERT_TRUE(fonts::rebuild_if_needed());
            ui::font_texture::reload();
        }
        const int worst = worst_difference(fonts::font_set().*c.font, c.glyph);
        EXPECT_GE(worst, 0) << "the glyph is missing from the atlas, or blank";
        EXPECT_LE(worst, 2);
    }

    // A symbol above U+FFFF, through the stand-in that a text box draws:
    // bitmaps of our own, copied into the rebuilt atlas.
    const std::string drawn = fonts::drawable("\xF0\x9F\x98\x80");  // U+1F600
    ASSERT_TRUE(fonts::rebuild_if_needed());
    ui::font_texture::reload();
    const std::vector<fonts::StandIn> stand_ins = fonts::stand_ins();
    ASSERT_FALSE(stand_ins.empty());
    const int worst = worst_difference(fonts::font_set().regular, static_cast<ImWchar>(stand_ins.back().drawn_as));
    ASSERT_GE(worst, 0) << "the stand-in has no glyph, or a blank one";
    EXPECT_LE(worst, 2);
}
