/*
 * Runs the main window in headless ImGui frames, with keys and wheel set by hand, and checks what
 * they did to the application: mode, font size, dialogs, title and repaint times. Input goes in
 * through one helper, which draws an empty frame with the keys up and then a frame of the real
 * window. The conflict cases at the end draw nothing; they call the action on the application and
 * look at the files, the open note and the commands meant for the sync worker.
 */
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app_fixture.hpp"
#include "ui/shell/headless.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/widgets/wheel_zoom.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

class Frame : public AppFixture {
protected:
    // The headless window comes up before the application and, in TearDown, goes down after it, so
    // it is there for the application's whole life.
    void SetUp() override {
        headless = std::make_unique<ui::Headless>();
        AppFixture::SetUp();
    }
    void TearDown() override {
        AppFixture::TearDown();
        headless.reset();
    }
    // One frame with the keys held (pressed this frame) and the wheel.
    void frame(std::initializer_list<int> keys = {}, bool ctrl = false, float wheel = 0) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& k : io.KeysDown) k = false;
        // ImGui counts a key as pressed on the frame where it goes from up to down. Without this
        // frame between, two calls with the same key, as the zoom test makes with minus, would
        // look like one held key.
        headless->frame([] {});  // a frame with the keys up
        for (int k : keys) io.KeysDown[k] = true;
        io.KeyCtrl = ctrl;
        // The window loop routes the wheel as it would the SDL event.
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.preciseY = wheel;
        // The whole-number field cuts 0.4 to 0, so the fraction travels in preciseY alone.
        e.wheel.y = static_cast<Sint32>(wheel);
        // Zoom gets the first claim on the wheel; ImGui scrolls by it when the router did not take
        // it.
        if (!ui::route_zoom_wheel(e, ctrl ? KMOD_LCTRL : KMOD_NONE, *toolkit)) io.MouseWheel = wheel;
        headless->frame([&] { ui::MainWindow(*app).ui(*toolkit); });
        for (int k : keys) io.KeysDown[k] = false;
        io.KeyCtrl = false;
        io.MouseWheel = 0;
    }
    std::unique_ptr<ui::Headless> headless;
};

TEST_F(Frame, DrawsEveryPanelAndSetsTheTitle) {
    frame();
    EXPECT_EQ(toolkit->title(), "Velmora - start.txt");
    app->document.close();
    frame();
    EXPECT_EQ(toolkit->title(), "Velmora v2.0.6");
}

TEST_F(Frame, SaveAndEditShortcutsFollowTheMode) {
    write("n.txt", "one");
    app->load_file(rel("n.txt"));
    frame({SDL_SCANCODE_S}, true);
    EXPECT_FALSE(app->document.doc()->editing);
    EXPECT_FALSE(app->status_message);
    frame({SDL_SCANCODE_E}, true);
    EXPECT_TRUE(app->document.doc()->editing);
    app->document.doc()->text = "two";
    app->document.doc()->dirty = true;
    frame({SDL_SCANCODE_E}, true);  // nothing in edit mode
    EXPECT_TRUE(app->document.doc()->editing);
    frame({SDL_SCANCODE_S}, true);
    EXPECT_EQ(read("n.txt"), "two");
    EXPECT_FALSE(app->document.doc()->editing);
}

TEST_F(Frame, ZoomShortcutsAndWheelClamp) {
    // The size stays within 8 to 72: a step up at 72 is lost, and two steps down from 9 stop at 8.
    app->settings.font_size = 72;
    frame({SDL_SCANCODE_EQUALS}, true);
    EXPECT_EQ(app->settings.font_size, 72);
    app->settings.font_size = 9;
    frame({SDL_SCANCODE_MINUS}, true);
    EXPECT_EQ(app->settings.font_size, 8);
    frame({SDL_SCANCODE_MINUS}, true);
    EXPECT_EQ(app->settings.font_size, 8);
    // Fractions add up across frames, one whole step at a time.
    app->settings.font_size = 16;
    frame({}, true, 0.4f);
    frame({}, true, 0.4f);
    EXPECT_EQ(app->settings.font_size, 16);
    // 0.4 three times makes 1.2: after two frames the sum of 0.8 is short of a step, now one step
    // is due.
    frame({}, true, 0.4f);
    EXPECT_EQ(app->settings.font_size, 17);
    frame({}, false, 3.0f);  // no Ctrl: no zoom
    EXPECT_EQ(app->settings.font_size, 17);
    // One and a half steps down move the size by one, 17 to 16; the fraction is not rounded up to
    // a second step.
    frame({}, true, -1.5f);  // Ctrl and the wheel down: smaller
    EXPECT_EQ(app->settings.font_size, 16);
}

TEST_F(Frame, NoShortcutWhileADialogIsOpen) {
    write("n.txt", "one");
    app->load_file(rel("n.txt"));
    app->show_error("x");
    frame({SDL_SCANCODE_E}, true);
    EXPECT_FALSE(app->document.doc()->editing);
    float size = app->settings.font_size;
    frame({}, true, 2.0f);
    EXPECT_EQ(app->settings.font_size, size);
}

TEST_F(Frame, EscapeClosesTheDialogWithoutAnAnswer) {
    app->prompt_new_note(std::nullopt);
    frame();
    ASSERT_TRUE(app->dialog.is_open());
    // KeyMap gives the index in KeysDown that the backend assigned to Escape, which is what the
    // helper expects.
    frame({ImGui::GetIO().KeyMap[ImGuiKey_Escape]});
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_FALSE(exists("newfile.txt"));
}

TEST_F(Frame, EveryDialogKindDraws) {
    write("n.txt", "x");
    app->load_file(rel("n.txt"));
    // Written out by hand: a new dialog kind is not drawn here until it is added to this list.
    std::vector<dlg::Dialog> all = {
        dlg::kind::NamePrompt{dlg::target::NewNote{}, "New", "Name:", "x"},
        dlg::kind::MoveTo{std::nullopt, rel("n.txt"), {rel("a"), rel("a/b")}},
        dlg::kind::ConfirmDelete{rel("n.txt"), "", false},
        dlg::kind::UnsavedChanges{app::pending::CloseNote{}},
        dlg::kind::DiskChanged{},
        dlg::kind::NonUtf8Edit{},
        dlg::kind::Message{"t", "m"},
        dlg::kind::RestoreBackup{backup::BackupPreview{}, false},
        dlg::kind::ImportLegacy{legacy::LegacyScan{}, true, true},
        dlg::kind::SignOut{false},
        dlg::kind::ConfirmMassDelete{12, 40},
    };
    for (auto& d : all) {
        app->dialog.show(d);
        frame();
        frame();
        EXPECT_TRUE(app->dialog.is_open()) << d.index();
    }
}

TEST_F(Frame, TwoLineMessageShowsWholeWithoutAScrollBar) {
    // Wider than the dialog's narrowest width, narrower than its widest.
    app->dialog.show(dlg::kind::Message{"Error", "The backup could not be written to the folder you chose."});
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(app->dialog.is_open());
    const ImGuiWindow* box = nullptr;
    // ImGui names a child window after its parent, a slash, its own name and an id, so this finds
    // the message's child inside whichever dialog holds it.
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).find("/##msg_") != std::string_view::npos) box = w;
    ASSERT_NE(box, nullptr);
    const float line = ImGui::GetFontSize();
    // On one line the text would fit anyway and the scroll checks below would prove nothing.
    EXPECT_GT(box->ContentSize.y, 1.5f * line);  // the text does take two lines
    EXPECT_FALSE(box->ScrollbarY);
    EXPECT_EQ(box->ScrollMax.y, 0.0f);
}

TEST_F(Frame, SyncChangesRefreshAndRecheck) {
    write("n.txt", "one");
    app->load_file(rel("n.txt"));
    write("n.txt", "two");
    // A frame alone does not reread the note; that waits until the sync status raises its change
    // counter.
    frame();
    EXPECT_EQ(app->document.doc()->text, "one");
    app->sync_view.status()->write([](sync::status::SyncStatus& s) { ++s.change_counter; });
    frame();
    EXPECT_EQ(app->document.doc()->text, "two");
}

TEST_F(Frame, RepaintsOnlyWhileWorkIsInProgress) {
    frame();
    auto before = toolkit->repaint_deadline();
    EXPECT_FALSE(before);
    app->jobs.set_busy("Backup…");
    frame();
    ASSERT_TRUE(toolkit->repaint_deadline());
    // While a job is busy the next frame is due a quarter of a second after the current toolkit
    // time, about four frames a second.
    EXPECT_NEAR(*toolkit->repaint_deadline() - toolkit->time(), 0.25, 1e-9);
}

class Conflicts : public AppFixture {};

TEST_F(Conflicts, KeepBothResolvesRowsAndKeepsFiles) {
    WorkerProbe probe(*app);
    write("n.txt", "mine");
    write("n_conflict_pc_1.txt", "theirs");
    sync::database::ConflictRecord row;
    row.id = 7;
    row.path = "n.txt";
    row.copy_path = "n_conflict_pc_1.txt";
    sync::database::ConflictRecord other;
    other.id = 8;
    other.path = "n.txt";
    app->sync_view.status()->write([&](sync::status::SyncStatus& s) { s.conflicts = {row, other}; });
    app->conflicts_view = app::ConflictsView{};
    sync::conflict::ConflictCopy copy{rel("n_conflict_pc_1.txt"), rel("n.txt")};
    app->conflicts_view->copies = {copy};
    app->apply_conflict_action(app::conflict_action::KeepBoth{}, copy);
    EXPECT_TRUE(exists("n.txt") && exists("n_conflict_pc_1.txt"));
    EXPECT_TRUE(app->conflicts_view->copies.empty());
    std::vector<std::int64_t> resolved;
    for (auto& c : probe.take())
        if (auto* r = std::get_if<sync::worker::command::ResolveConflict>(&c)) resolved.push_back(r->id);
    // The copy's own row and the original's rows without a copy.
    EXPECT_EQ(resolved, (std::vector<std::int64_t>{7, 8}));
}

TEST_F(Conflicts, KeepOtherReplacesTheOpenNoteOrTakesTheName) {
    app->settings.use_os_trash = false;
    write("n.txt", "mine");
    write("n_conflict_pc_1.txt", "theirs");
    app->load_file(rel("n.txt"));
    sync::conflict::ConflictCopy copy{rel("n_conflict_pc_1.txt"), rel("n.txt")};
    app->apply_conflict_action(app::conflict_action::KeepOther{}, copy);
    EXPECT_EQ(read("n.txt"), "theirs");
    EXPECT_FALSE(exists("n_conflict_pc_1.txt"));
    EXPECT_EQ(app->document.doc()->text, "theirs");

    write("m_conflict_pc_2.txt", "orphan");
    // A copy whose original is gone. Keeping it takes the name before the conflict suffix:
    // m_conflict_pc_2.txt becomes m.txt.
    sync::conflict::ConflictCopy orphan{rel("m_conflict_pc_2.txt"), std::nullopt};
    app->apply_conflict_action(app::conflict_action::KeepOther{}, orphan);
    EXPECT_EQ(read("m.txt"), "orphan");

    // There is no original to merge into, since the copy still says nullopt although m.txt now
    // exists, so the action ends in a message.
    app->apply_conflict_action(app::conflict_action::SaveMerged{"x"}, orphan);
    EXPECT_NE(dialog_as<dlg::kind::Message>()->text.find("original missing"), std::string::npos);
}

TEST_F(Conflicts, UnsavedEditsBlockTheAction) {
    write("n.txt", "mine");
    write("n_conflict_pc_1.txt", "theirs");
    app->load_file(rel("n.txt"));
    app->begin_edit();
    app->document.doc()->dirty = true;
    sync::conflict::ConflictCopy copy{rel("n_conflict_pc_1.txt"), rel("n.txt")};
    app->apply_conflict_action(app::conflict_action::KeepLocal{}, copy);
    EXPECT_TRUE(exists("n_conflict_pc_1.txt"));
    EXPECT_EQ(dialog_as<dlg::kind::Message>()->text, "The current note has unsaved changes.");
}
