// Clicks as a user gives them, one each, after the editor had keyboard
// focus; and the questions they raise showing up without further input.
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "click_fixture.hpp"
#include "notes/tree.hpp"

#include <chrono>
#include <thread>

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

class Clicks : public ClickFixture {
protected:
    // Two notes in the tree, "a.txt" open.
    void two_notes() {
        write("a.txt", "A");
        write("b.txt", "B");
        app->refresh_tree();
        drain(1);
        app->load_file(rel("a.txt"));
        frames(2);
    }
    std::string t(Text id) const { return std::string(app->tr()[id]); }
};

}  // namespace

TEST_F(Clicks, TypingThenOneClickOnSaveWritesTheNote) {
    two_notes();
    const ImVec2 edit = toolbar_button(t(Text::Edit)), save = toolbar_button(t(Text::Save));
    click(edit);
    ASSERT_TRUE(app->document.doc()->editing);
    type("XYZ");
    ASSERT_EQ(app->document.doc()->text, "XYZA");
    click(save);
    EXPECT_FALSE(app->document.doc()->editing);
    EXPECT_EQ(read("a.txt"), "XYZA");
}

TEST_F(Clicks, OneClickOnAnotherNoteWithEditsAsksAndSaveOpensIt) {
    two_notes();
    const ImVec2 row = tree_row("b.txt"), edit = toolbar_button(t(Text::Edit));
    click(edit);
    type("2");
    const std::string edited = app->document.doc()->text;
    ASSERT_NE(edited, "A");
    click(row);
    // The press that opened the question is not taken as a click beside it.
    ASSERT_TRUE(dialog_as<dlg::kind::UnsavedChanges>());
    frame();
    ASSERT_TRUE(dialog_shown());
    click(dialog_button(t(Text::SaveAnswer), 2));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read("a.txt"), edited);
    EXPECT_EQ(read("b.txt"), "B");
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "b.txt");
    EXPECT_EQ(app->document.doc()->text, "B");
}

TEST_F(Clicks, TheTodoButtonAnswersTheFirstClickAfterTyping) {
    two_notes();
    ImGuiWindow* tree = window("##tree");
    ASSERT_TRUE(tree);
    const ImVec2 todo = centre_of(tree, id_in(tree, {"##todo"})), edit = toolbar_button(t(Text::Edit));
    click(edit);
    type("x");
    click(todo);
    auto* ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(std::holds_alternative<app::pending::Open>(ask->pending));
}

TEST_F(Clicks, TheSearchPanelAnswersTheFirstClickAfterTyping) {
    app->settings.show_search_panel = true;
    two_notes();
    ImGuiWindow* panel = window("##search");
    ASSERT_TRUE(panel);
    const bool ignore_case = app->settings.search_ignore_case;
    const ImVec2 option = centre_of(panel, id_in(panel, {t(Text::IgnoreCase)})), edit = toolbar_button(t(Text::Edit));
    click(edit);
    type("x");
    click(option);
    EXPECT_NE(app->settings.search_ignore_case, ignore_case);
}

TEST_F(Clicks, ARightClickOnATreeRowOpensItsMenuAtOnceAfterTyping) {
    two_notes();
    const ImVec2 row = tree_row("b.txt"), edit = toolbar_button(t(Text::Edit));
    click(edit);
    type("x");
    click(row, 1);
    EXPECT_TRUE(ImGui::IsPopupOpen(tree_menu_id("b.txt"), ImGuiPopupFlags_None));
    EXPECT_FALSE(app->dialog.is_open());
}

TEST_F(Clicks, ACloseRequestWithEditsShowsTheQuestionWithoutFurtherInput) {
    edit("a.txt", "A", "A2");
    frames(2);
    ASSERT_FALSE(toolkit->repaint_deadline());
    toolkit->send_close();
    frame();
    EXPECT_FALSE(closed);
    ASSERT_TRUE(dialog_as<dlg::kind::UnsavedChanges>());
    // The window loop draws only what is asked for: the frame that shows
    // the question must be.
    ASSERT_TRUE(toolkit->repaint_deadline());
    EXPECT_LE(*toolkit->repaint_deadline(), toolkit->time());
    frame();
    EXPECT_TRUE(dialog_shown());
}

TEST_F(Clicks, UndoBackOverAReloadThenSaveAsksAboutTheChangedFile) {
    write("a.txt", "old");
    app->load_file(rel("a.txt"));
    app->begin_edit();
    frames(2);
    write("a.txt", "newer");
    app->check_disk_changes();  // no edits yet: the note is reloaded
    frames(2);
    ASSERT_EQ(app->document.doc()->text, "newer");
    ASSERT_TRUE(app->document.doc()->editing);
    key(SDL_SCANCODE_Z, true);
    ASSERT_EQ(app->document.doc()->text, "old");
    key(SDL_SCANCODE_S, true);
    EXPECT_TRUE(dialog_as<dlg::kind::DiskChanged>());
    EXPECT_EQ(read("a.txt"), "newer");
    // Redone, the text is the newer file's again, and saves without asking.
    app->dialog.close();
    frame();
    key(SDL_SCANCODE_Z, true, true);
    ASSERT_EQ(app->document.doc()->text, "newer");
    type("!");
    key(SDL_SCANCODE_S, true);
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read("a.txt"), app->document.doc()->text);
}

// What a click changes is drawn without waiting for more input: the window
// loop draws only on input, and a quick tap gives it just the frames of
// the press and the release, the click acting in the last of them after
// the toolbar and the title were drawn. So that frame must ask for one more.
class StateDrawnAtOnce : public Clicks {
protected:
    bool another_frame_owed() {
        const auto delay = toolkit->repaint_delay(headless->now());
        return delay && *delay <= 0;
    }
    // "a.txt" open for editing with one character typed.
    void typed_into_a() {
        two_notes();
        click(toolbar_button(t(Text::Edit)));
        type("2");
        frame();
        ASSERT_TRUE(app->document.doc()->dirty);
        ASSERT_NE(app->window_title().find("•"), std::string::npos);
    }
};

TEST_F(StateDrawnAtOnce, ATapOnCancelAfterTypingAsksForTheFrameThatShowsIt) {
    typed_into_a();
    click(toolbar_button(t(Text::Cancel)));
    ASSERT_FALSE(app->document.doc()->editing);
    EXPECT_TRUE(another_frame_owed());
    frame();
    EXPECT_EQ(toolkit->title().find("•"), std::string::npos) << toolkit->title();
    EXPECT_FALSE(another_frame_owed()) << "the frames settle";
}

TEST_F(StateDrawnAtOnce, DontSaveOpensTheOtherNoteWithTheCaretAtLineOneColumnOne) {
    typed_into_a();
    click(tree_row("b.txt"));
    frame();
    ASSERT_TRUE(dialog_shown());
    click(dialog_button(t(Text::DontSave), 1));
    ASSERT_TRUE(app->document.doc());
    ASSERT_EQ(app->document.doc()->path.str(), "b.txt");
    EXPECT_EQ(read("a.txt"), "A");
    EXPECT_TRUE(another_frame_owed());
    EXPECT_EQ(app->document.caret().line, 1u);
    EXPECT_EQ(app->document.caret().col, 1u);
    frame();
    EXPECT_EQ(app->document.caret().line, 1u);
    EXPECT_EQ(app->document.caret().col, 1u);
}

// The sections of a restore preview start closed each time it opens,
// whatever the previous restore dialog left open.
TEST_F(Clicks, ARestorePreviewsSectionsStartClosedEachTimeItOpens) {
    dlg::kind::RestoreBackup restore;
    restore.preview.archive = paths.backups_dir / "notes_20260101_000000.zip";
    restore.preview.items.push_back({rel("a.txt"), 1, backup::RestoreKind::New});
    const std::string header = "###" + t(Text::RestoreNewFiles);
    const auto section_open = [&] {
        ImGuiWindow* w = window("##velm-dialog");
        return w && w->StateStorage.GetInt(id_in(w, {header}), 0) != 0;
    };
    app->dialog.show(restore);
    frames(2);
    ASSERT_TRUE(dialog_shown());
    click(centre_of(window("##velm-dialog"), id_in(window("##velm-dialog"), {header})));
    ASSERT_TRUE(section_open()) << "the header opens its section";
    app->dialog.close();
    frames(2);
    app->dialog.show(restore);
    frames(2);
    ASSERT_TRUE(dialog_shown());
    EXPECT_FALSE(section_open());
}

// The note tree is listed on a thread after the window shows: when its
// listing lands, the thread asks for a repaint, and the next frame shows
// every note without any input; a click on a row then opens it.
TEST_F(Clicks, ATreeListedAfterTheFirstFrameShowsWithoutInput) {
    // The start's own listing (of the empty folder) is in first: its thread
    // asks for a repaint once it has sent it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!toolkit->take_repaint_request() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain();
    frames(2);
    ASSERT_TRUE(app->tree.empty());
    (void)toolkit->take_repaint_request();
    write("a.txt", "A");
    write("sub/b.txt", "B");
    auto tx = app->jobs.sender();
    std::thread([tx, tk = toolkit, dir = paths.notes_dir] {
        tx.send(app::bg::Tree{notes::manager::build_tree(dir)});
        tk->request_repaint();
    }).join();
    ASSERT_TRUE(toolkit->take_repaint_request()) << "the landed listing asks for a frame";
    frame();
    ASSERT_EQ(app->tree.size(), 2u);
    ImGuiWindow* rows = child("##tree", "##tree-scroll");
    ASSERT_TRUE(rows);
    EXPECT_GT(rect_of(rows, id_in(rows, {"a.txt", "##row"})).GetArea(), 0.0f) << "drawn in that frame";
    click(tree_row("a.txt"));
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "a.txt");
}
