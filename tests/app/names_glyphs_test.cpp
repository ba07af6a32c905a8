// Names and note text with the real fonts, as the window draws them: every
// character of the names in the restore and import previews reaches the
// atlas, and characters above U+FFFF (emoji, rare ideographs) draw with a
// real glyph in the tree, the editor and the search hits while the bytes
// of the note stay exactly as typed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "click_fixture.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/replacement_glyphs.hpp"
#include "ui/panels/editor.hpp"
#include "app/search_choices.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_input.hpp"
#include "utils/utf8.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;
namespace fonts = velmora::ui::fonts;

namespace {

// An emoji, a symbol and an ideograph of CJK Extension B.
constexpr const char* kBeach = "\U0001F3D6";
constexpr const char* kGrin = "\U0001F600";
constexpr const char* kParty = "\U0001F389";
constexpr const char* kRare = "\U0002000B";

std::vector<char32_t> code_points(const std::string& utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) out.push_back(utils::next_code_point(utf8, i));
    return out;
}

// The glyph `font` draws for `c`: its stand-in's above U+FFFF; null when
// the font would draw the replacement glyph.
const ImFontGlyph* glyph_for(const ImFont* font, char32_t c) {
    if (c <= 0xFFFF) return font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    for (const fonts::StandIn& s : fonts::stand_ins())
        if (s.symbol == c) return font->FindGlyphNoFallback(static_cast<ImWchar>(s.drawn_as));
    return nullptr;
}

class NamesGlyphs : public ClickFixture {
protected:
    void SetUp() override {
        ClickFixture::SetUp();
        if (!restart_with_real_fonts()) GTEST_SKIP() << "no CJK font on this system";
    }

    // Quads of the last frame drawn with the replacement glyph (a glyph cut
    // at a clip edge counts when its texture corner lies in that glyph), in
    // the windows whose names hold `in_window`.
    static int replacement_quads(const char* in_window = "") {
        std::vector<ImRect> boxes;
        for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
            if (const ImFontGlyph* g = f->FindGlyphNoFallback(0xFFFD)) boxes.emplace_back(g->U0, g->V0, g->U1, g->V1);
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            if (!std::strstr(data->CmdLists[l]->_OwnerName, in_window)) continue;
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                for (const ImRect& box : boxes) n += box.Contains(v.uv);
        }
        return n;
    }

    // Every character of `text` has a glyph of its own in `font`, at least
    // a third of the font's size wide (no blank stand-in).
    static void expect_drawn(const ImFont* font, const std::string& text) {
        ASSERT_TRUE(font);
        for (char32_t c : code_points(text)) {
            if (c < 0x20 || c == ' ' || c == '/' || c == '.' || (c >= '0' && c <= '9') || c == '(' || c == ')') continue;
            SCOPED_TRACE(std::to_string(static_cast<unsigned>(c)));
            const ImFontGlyph* g = glyph_for(font, c);
            ASSERT_TRUE(g) << "drawn as the replacement glyph";
            EXPECT_GT(g->X1 - g->X0, font->FontSize / 3);
        }
    }

    // Opens every collapsed section of the dialog by clicking its header.
    void open_sections(std::initializer_list<Text> labels) {
        for (Text label : labels) {
            ImGuiWindow* w = window("##velm-dialog");
            ASSERT_TRUE(w);
            const std::string id = "###" + std::string(app->tr()[label]);
            click(centre_of(w, id_in(w, {id})));
        }
        frames(2);
    }

    // Waits, frame by frame, for the search started to report its hits.
    void wait_for_hits() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (app->search.cancel && std::chrono::steady_clock::now() < deadline) frame();
        frames(2);
    }
};

}  // namespace

TEST_F(NamesGlyphs, RestoreAndImportPreviewsDrawEveryCharacterOfTheirNames) {
    const std::vector<std::string> backup_names = {"鸚鵡螺/鸚鵡.txt", "麒麟.txt", std::string("旅行") + kBeach + ".txt"};
    dlg::kind::RestoreBackup restore;
    restore.preview.archive = paths.backups_dir / "notes_20260101_000000.zip";
    for (const auto& n : backup_names) restore.preview.items.push_back({rel(n), 5, backup::RestoreKind::New});
    app->dialog.show(restore);
    frames(2);
    ASSERT_TRUE(dialog_shown());
    open_sections({Text::RestoreNewFiles});
    ASSERT_TRUE(dialog_shown());
    for (const auto& n : backup_names) {
        SCOPED_TRACE(n);
        expect_drawn(fonts::font_set().regular, n);
    }
    EXPECT_EQ(replacement_quads(), 0);
    app->dialog.close();
    frames(2);

    const std::vector<std::string> legacy_names = {"子資料夾/a.txt", "鱷魚/鯨.txt"};
    dlg::kind::ImportLegacy import;
    import.scan.base = root / "legacy";
    for (const auto& n : legacy_names)
        import.scan.items.push_back(legacy::ImportItem{root / "legacy" / n, root / "legacy", rel(n), 1,
                                                       legacy::ImportStatus::New});
    app->dialog.show(import);
    frames(2);
    open_sections({Text::ImportWillImport});
    ASSERT_TRUE(dialog_shown());
    for (const auto& n : legacy_names) {
        SCOPED_TRACE(n);
        expect_drawn(fonts::font_set().regular, n);
    }
    EXPECT_EQ(replacement_quads(), 0);
}

TEST_F(NamesGlyphs, TheReplacementGlyphReportNamesTheWindowAndCountsEachCharacterLost) {
    // U+0378 is no character of any font: each one draws as "�".
    dlg::kind::RestoreBackup restore;
    restore.preview.archive = paths.backups_dir / "notes_20260101_000000.zip";
    for (const char* n : {"鸚鵡螺/鸚鵡.txt", "對照\u0378\u0378.txt"})
        restore.preview.items.push_back({rel(n), 5, backup::RestoreKind::New});
    app->dialog.show(restore);
    frames(2);
    EXPECT_TRUE(fonts::replacement_glyphs(*ImGui::GetDrawData()).empty());
    open_sections({Text::RestoreNewFiles});
    const auto counts = fonts::replacement_glyphs(*ImGui::GetDrawData());
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].window.rfind("##velm-dialog/##list", 0), 0u) << counts[0].window;
    EXPECT_EQ(counts[0].glyphs, 2);
    EXPECT_EQ(replacement_quads("##list"), 2);
}

TEST_F(NamesGlyphs, SymbolsAboveTheBasicPlaneDrawInTheTreeTheEditorAndTheHits) {
    const std::string name = std::string("旅行") + kBeach + "計畫" + kRare + ".txt";
    const std::string text = std::string("trip ") + kGrin + kParty + " " + kRare + "\n";
    write(name, text);
    app->refresh_tree();
    drain(1);
    app->open_file(rel(name));
    ASSERT_TRUE(app->document.doc());
    frames(3);
    expect_drawn(fonts::font_set().bold, name);      // the tree's names
    expect_drawn(fonts::font_set().editor, text);    // the note's text
    expect_drawn(fonts::font_set().mono, text);      // the hits' context
    EXPECT_EQ(replacement_quads(), 0) << "the tree row, the header and the editor draw real glyphs";

    app->search.keyword = kParty;
    app::search::start_search(*app, app::search::Requested::Folder);
    wait_for_hits();
    ASSERT_EQ(app->search.results.size(), 1u);
    EXPECT_EQ(replacement_quads("##results"), 0) << "the hit row draws its name and context";
    EXPECT_EQ(read(name), text) << "only what is drawn changes";
}

TEST_F(NamesGlyphs, AnEmojiTypedIntoTheEditorIsSavedAsItsBytesAndTheCaretFollowsItsGlyph) {
    write("a.txt", "x");
    app->open_file(rel("a.txt"));
    app->begin_edit();
    app->document.request_selection(app::CharRange{1, 0});
    frames(3);
    ui::text_input::set_fed(true);
    ui::text_input::push_text(kGrin);
    frame();
    ui::text_input::end_frame();
    ui::text_input::set_fed(false);
    frames(3);  // the new glyph joins the atlas and the layout follows it
    ASSERT_EQ(app->document.doc()->text, std::string("x") + kGrin);
    app->save_current(false);
    EXPECT_EQ(read("a.txt"), "x\xF0\x9F\x98\x80");
    EXPECT_EQ(replacement_quads(), 0);

    // The caret sits where the emoji's glyph ends: the layout measures the
    // character by the glyph drawn for it.
    const ImFont* font = fonts::font_set().editor;
    const ImFontGlyph* x = font->FindGlyphNoFallback('x');
    const ImFontGlyph* grin = glyph_for(font, U'\U0001F600');
    ASSERT_TRUE(x && grin);
    ui::text_box::TextModel* model = ui::text_box::model(ui::editor::editor_id());
    ASSERT_TRUE(model);
    const float scale = app->settings.font_size / font->FontSize;
    EXPECT_NEAR(model->place_of(2).x, (x->AdvanceX + grin->AdvanceX) * scale, 0.01f);
    EXPECT_EQ(model->selection().caret, 2u);
}
