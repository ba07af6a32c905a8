// How the window lays its texts out in Chinese with the real fonts: the
// About window's paragraphs fill their lines, the tree's expand arrow is
// drawn at a readable size, and Settings' row labels sit level with the
// radio labels beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "click_fixture.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace fonts = velmora::ui::fonts;

namespace {

// One glyph drawn: its quad on screen and in the texture.
struct Quad {
    ImRect pos, uv;
};

class WindowText : public ClickFixture {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        settings.language = config::Language::Zh;
        if (!restart_with_real_fonts()) GTEST_SKIP() << "no CJK font on this system";
    }

    // The glyph quads of the last frame in the draw lists of windows whose
    // names hold `name`: four vertices forming an upright rectangle whose
    // texture corners are not the atlas's white pixel.
    static std::vector<Quad> glyph_quads(const char* name) {
        const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
        std::vector<Quad> out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            if (!std::strstr(data->CmdLists[l]->_OwnerName, name)) continue;
            const auto& v = data->CmdLists[l]->VtxBuffer;
            for (int i = 0; i + 3 < v.Size;) {
                const bool quad = v[i].pos.y == v[i + 1].pos.y && v[i + 2].pos.y == v[i + 3].pos.y &&
                                  v[i].pos.x == v[i + 3].pos.x && v[i + 1].pos.x == v[i + 2].pos.x &&
                                  v[i].uv.x != v[i + 1].uv.x && v[i].uv.y != v[i + 2].uv.y &&
                                  !(v[i].uv.x == white.x && v[i].uv.y == white.y);
                if (!quad) {
                    ++i;
                    continue;
                }
                out.push_back({ImRect(v[i].pos, v[i + 2].pos), ImRect(v[i].uv, v[i + 2].uv)});
                i += 4;
            }
        }
        return out;
    }

    // Where the glyph of `c` (in any font) was drawn.
    static std::vector<ImRect> drawn_at(const std::vector<Quad>& quads, ImWchar c) {
        std::vector<ImRect> out;
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts) {
            const ImFontGlyph* g = f->FindGlyphNoFallback(c);
            if (!g) continue;
            for (const Quad& q : quads)
                if (q.uv.Min.x == g->U0 && q.uv.Min.y == g->V0 && q.uv.Max.x == g->U1 && q.uv.Max.y == g->V1)
                    out.push_back(q.pos);
        }
        return out;
    }
};

// Rows of glyphs: quads whose vertical middles lie within a third of a
// line of each other, top to bottom, with their left and right ends.
struct Row {
    float middle = 0, height = 0, left = 0, right = 0;
};

std::vector<Row> rows_of(std::vector<Quad> quads) {
    std::sort(quads.begin(), quads.end(),
              [](const Quad& a, const Quad& b) { return a.pos.GetCenter().y < b.pos.GetCenter().y; });
    std::vector<Row> rows;
    for (const Quad& q : quads) {
        const float mid = q.pos.GetCenter().y;
        if (rows.empty() || mid - rows.back().middle > 4) {
            rows.push_back({mid, q.pos.GetHeight(), q.pos.Min.x, q.pos.Max.x});
            continue;
        }
        Row& r = rows.back();
        r.height = std::max(r.height, q.pos.GetHeight());
        r.left = std::min(r.left, q.pos.Min.x);
        r.right = std::max(r.right, q.pos.Max.x);
    }
    return rows;
}

}  // namespace

TEST_F(WindowText, AboutParagraphsInChineseFillTheirLines) {
    app->about_open = true;
    frames(3);
    ImGuiWindow* about = window("###about");
    ASSERT_TRUE(about && about->Active);
    const float right = about->Pos.x + about->WindowPadding.x + about->ContentRegionRect.GetWidth();
    // The paragraphs above the update button ("檢查更新"): the tagline and
    // the privacy note (below it, paths break after their "/"s).
    const std::vector<Quad> quads = glyph_quads("###about");
    const std::vector<ImRect> button = drawn_at(quads, u'檢');
    ASSERT_FALSE(button.empty());
    std::vector<Row> rows = rows_of(quads);
    std::erase_if(rows, [&](const Row& r) { return r.middle > button.front().Min.y; });
    ASSERT_GT(rows.size(), 4u);
    // A row followed by another row of the same paragraph (one line below)
    // ends no earlier than a few characters before the window's edge.
    int checked = 0;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        const float pitch = rows[i + 1].middle - rows[i].middle;
        if (pitch > 20 || std::abs(rows[i].left - rows[i + 1].left) > 1) continue;  // the paragraph ends here
        ++checked;
        EXPECT_GT(rows[i].right, right - 2.5f * 16) << "a ragged line at y " << rows[i].middle;
    }
    EXPECT_GE(checked, 2) << "the tagline and the privacy note wrap";
}

TEST_F(WindowText, TheTreesExpandArrowIsDrawnAtAReadableSize) {
    std::filesystem::create_directories(note_path("docs"));
    write("docs/a.txt", "A");
    app->refresh_tree();
    drain(1);
    frames(2);
    const ImU32 arrow_colour = ui::theme::weak_text();
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "collapsed");
        if (expanded) click(tree_row("docs"));
        frames(1);
        ASSERT_EQ(app->expanded.count("docs") > 0, expanded);
        // The arrow is the one shape of the tree in the weak text colour.
        ImGuiWindow* tree = child("##tree", "##tree-scroll");
        ASSERT_TRUE(tree);
        ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (const ImDrawVert& v : tree->DrawList->VtxBuffer)
            if (v.col == arrow_colour) box.Add(v.pos);
        ASSERT_LT(box.Min.x, box.Max.x) << "no arrow drawn";
        const float size = ImGui::GetFontSize();
        EXPECT_GE(box.GetWidth(), size * 0.5f);
        EXPECT_GE(box.GetHeight(), size * 0.5f);
        EXPECT_LE(std::max(box.GetWidth(), box.GetHeight()), size) << "no larger than the text beside it";
    }
}

TEST_F(WindowText, SettingsRowLabelsSitLevelWithTheirRadioLabels) {
    app->settings_copy = app::settings_view::fresh_copy(app->settings);
    frames(3);
    const std::vector<Quad> quads = glyph_quads("###settings");
    ASSERT_FALSE(quads.empty());
    // 主題 beside 跟隨系統, 配色： beside 淡藍色.
    const std::pair<ImWchar, ImWchar> rows[] = {{u'主', u'跟'}, {u'配', u'淡'}};
    for (const auto& [label, radio] : rows) {
        const auto at_label = drawn_at(quads, label), at_radio = drawn_at(quads, radio);
        ASSERT_FALSE(at_label.empty());
        ASSERT_FALSE(at_radio.empty());
        // The label is the drawing of its character nearest to a radio label
        // (a card's title may hold the same character further up).
        float nearest = FLT_MAX;
        for (const ImRect& l : at_label)
            for (const ImRect& r : at_radio)
                if (std::abs(r.Max.y - l.Max.y) < std::abs(nearest)) nearest = r.Max.y - l.Max.y;
        EXPECT_NEAR(nearest, 0.0f, 1.0f) << "the label's baseline against its radio label's";
    }
}
