// Carrying out the file tree's actions on the application state.
#include <gtest/gtest.h>

#include "panels_app_fixture.hpp"
#include "app/tree_choices.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace ft = velmora::app::file_tree;
namespace dlg = velmora::app::dialogs;

// Adds nothing to PanelsFixture but a suite name; `app` and helpers such as rel, write and
// dialog_as come from there.
class TreeActions : public PanelsFixture {};

TEST_F(TreeActions, ToggleTwiceCollapsesAndCaseVariantsShareState) {
    // Toggle carries a key, not a path. "Work", "WORK" and "work" give the same key, so the second
    // toggle removes what the first one put in; an entry stored under another spelling would leave
    // the set non-empty.
    ft::carry_out(*app, {ft::action::Toggle{rel("Work").key()}});
    EXPECT_TRUE(app->expanded.count(rel("WORK").key()));
    ft::carry_out(*app, {ft::action::Toggle{rel("work").key()}});
    EXPECT_TRUE(app->expanded.empty());
}

TEST_F(TreeActions, OpenLoadsTheNote) {
    write("a/n.txt", "hello");
    ft::carry_out(*app, {ft::action::Open{rel("a/n.txt")}});
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path, rel("a/n.txt"));
    EXPECT_EQ(app->document.doc()->text, "hello");
}

TEST_F(TreeActions, DeleteFollowsTheProtectionSetting) {
    write("gone.txt", "x");
    write("kept.txt", "x");
    app->settings.delete_protection = config::DeleteProtection::None;
    // Without protection the file goes at once and no dialog opens.
    ft::carry_out(*app, {ft::action::Delete{rel("gone.txt"), false}});
    EXPECT_FALSE(exists("gone.txt"));
    EXPECT_FALSE(app->dialog.is_open());
    for (auto mode : {config::DeleteProtection::Confirm, config::DeleteProtection::TypeName}) {
        // Closed at the start of each pass, so that the dialog of the previous mode cannot satisfy
        // the check below.
        app->dialog.close();
        app->settings.delete_protection = mode;
        ft::carry_out(*app, {ft::action::Delete{rel("kept.txt"), false}});
        auto* d = dialog_as<dlg::kind::ConfirmDelete>();
        ASSERT_TRUE(d);
        EXPECT_EQ(d->path, rel("kept.txt"));
        // Both asking modes only open the dialog; the file must still be on disk until it is
        // answered.
        EXPECT_TRUE(exists("kept.txt"));
    }
}

TEST_F(TreeActions, NewNoteAsksAboutUnsavedEditsNewFolderNever) {
    std::filesystem::create_directories(note_path("box"));
    // The unsaved text is what holds NewNote back: the dialog keeps the request, with its folder,
    // as a pending action.
    edit("n.txt", "changed");
    ft::carry_out(*app, {ft::action::NewNote{rel("box")}});
    auto* ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    auto* pending = std::get_if<app::pending::NewNote>(&ask->pending);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->parent, rel("box"));

    // Carried out while the question is still open: the name prompt takes its place, since a new
    // folder does not touch the open document.
    ft::carry_out(*app, {ft::action::NewFolder{rel("box")}});
    auto* prompt = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(std::holds_alternative<dlg::target::NewFolder>(prompt->target));
    EXPECT_EQ(app->document.doc()->text, "changed");  // the edits are untouched
}

TEST_F(TreeActions, RenamePromptAndMoveTargets) {
    write("A/B/n.TXT", "x");
    std::filesystem::create_directories(note_path("C"));
    // The files were made directly on disk, so the tree is refreshed before the move dialog has to
    // list its folders.
    app->refresh_tree();
    drain(1);
    ft::carry_out(*app, {ft::action::Rename{rel("A/B/n.TXT")}});
    auto* prompt = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->text, "n");
    EXPECT_EQ(prompt->title, "Rename");

    ft::carry_out(*app, {ft::action::MoveTo{rel("A")}});
    auto* move = dialog_as<dlg::kind::MoveTo>();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->source, rel("A"));
    // The folders are A, A/B and C. Moving A rules out A itself and A/B below it, which leaves C.
    EXPECT_EQ(move->targets, (std::vector<notes::paths::RelPath>{rel("C")}));
    EXPECT_FALSE(move->selected);

    ft::carry_out(*app, {ft::action::MoveTo{rel("A/B/n.TXT")}});
    // Fetched anew, because the earlier pointer belongs to the dialog that this action replaced.
    move = dialog_as<dlg::kind::MoveTo>();
    ASSERT_TRUE(move);
    EXPECT_EQ(move->targets, (std::vector<notes::paths::RelPath>{rel("A"), rel("A/B"), rel("C")}));
}

TEST_F(TreeActions, ActionsRunInOrderAndTheLastDialogWins) {
    write("x.txt", "x");
    ft::carry_out(*app, {ft::action::Rename{rel("x.txt")}, ft::action::NewFolder{std::nullopt}});
    auto* prompt = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(prompt);
    // Both actions open a NamePrompt, so the kind of dialog proves nothing here; only the target
    // tells which of them came last.
    auto* target = std::get_if<dlg::target::NewFolder>(&prompt->target);
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->parent);
}
