/*
 * Drives the application object through starting, opening, editing, saving, moving and deleting
 * notes, and checks the outcome in the open document, in the files on disk and in the settings.
 * Tests of the start set `settings` first and then call make_app(); the others work on the
 * application the fixture has already started. Typing is played by setting `text` and `dirty` on
 * the document. Where the application would ask the user, a test takes the dialog's content,
 * closes the dialog and calls the matching answer function, so a dialog found afterwards is one
 * that the answer opened.
 */
#include <gtest/gtest.h>

#include "app/startup_notice.hpp"
#include "app_fixture.hpp"
#include "i18n/fmt.hpp"
#include "ui/panels/dialogs.hpp"

using namespace velmora;
using namespace velmora::testing;
using app::DiskState;
namespace dlg = velmora::ui::dialogs;

class NoteOps : public AppFixture {};

// The first checks look at the start the fixture has already made: start.txt is there and open,
// though this test wrote nothing yet. The cases then start again with LastNote and different
// remembered paths.
TEST_F(NoteOps, StartupOpensTheTodoNoteUnlessTheLastNoteIsAFile) {
    EXPECT_TRUE(exists("start.txt"));
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "start.txt");

    write("dir/a.txt", "A");
    struct Case {
        std::string last;
        // Only "dir/a.txt" names a note that can be opened. "dir" is a folder, "missing.txt" does
        // not exist and "../x" leads out of the notes folder, so these three fall back to
        // start.txt.
        std::string opened;
    } cases[] = {{"dir/a.txt", "dir/a.txt"}, {"dir", "start.txt"}, {"missing.txt", "start.txt"}, {"../x", "start.txt"}};
    for (const auto& c : cases) {
        settings.startup_open = config::StartupOpen::LastNote;
        settings.last_opened = c.last;
        make_app();
        ASSERT_TRUE(app->document.doc()) << c.last;
        EXPECT_EQ(app->document.doc()->path.str(), c.opened) << c.last;
        EXPECT_FALSE(app->document.doc()->editing);
    }
    // Looks at the last case, "../x", which opened start.txt in read-only mode, so the title
    // carries no mark for unsaved edits.
    EXPECT_EQ(app->window_title(), "Velmora - start.txt");
}

// The file the font preload reads before the application exists is the
// note the start then opens.
TEST_F(NoteOps, TheStartingNoteIsKnownBeforeTheStart) {
    write("dir/a.txt", "A");
    struct Case {
        config::StartupOpen open;
        std::string last;
    } cases[] = {{config::StartupOpen::LastNote, "dir/a.txt"}, {config::StartupOpen::LastNote, "dir"},
                 {config::StartupOpen::LastNote, "missing.txt"}, {config::StartupOpen::LastNote, "../x"},
                 {config::StartupOpen::Todo, "dir/a.txt"}};
    for (const auto& c : cases) {
        settings.startup_open = c.open;
        settings.last_opened = c.last;
        // Worked out from the paths and settings alone, before make_app(), and compared as a full
        // path under notes_dir. If the fallback rules here and in the start drifted apart, the
        // preload would read a different note from the one shown.
        const std::filesystem::path expected = app::startup_note_file(paths, settings);
        make_app();
        ASSERT_TRUE(app->document.doc()) << c.last;
        EXPECT_EQ(app->document.doc()->path.to_fs(paths.notes_dir), expected) << c.last;
    }
}

// A start on the note the settings already name leaves the settings file
// as it is (nothing to write before the first frame); a start on another
// note records it, and the end of the frame writes it.
TEST_F(NoteOps, AStartOnTheNoteTheSettingsNameWritesNothing) {
    write("dir/a.txt", "A");
    struct Case {
        config::StartupOpen open;
        std::string last;
        bool written;
    } cases[] = {{config::StartupOpen::Todo, "start.txt", false},
                 {config::StartupOpen::Todo, "dir/a.txt", true},
                 {config::StartupOpen::Todo, "", true},
                 {config::StartupOpen::LastNote, "dir/a.txt", false},
                 {config::StartupOpen::LastNote, "missing.txt", true}};
    for (const auto& c : cases) {
        // A file left by the previous case would make the exists() check below pass or fail for
        // the wrong reason: the fourth case expects no file, right after two cases that write one.
        std::filesystem::remove(paths.config_file);
        settings.startup_open = c.open;
        settings.last_opened = c.last;
        make_app();
        ASSERT_TRUE(app->document.doc()) << c.last;
        const std::string opened = app->document.doc()->path.str();
        EXPECT_EQ(app->settings.last_opened, opened) << c.last;
        EXPECT_EQ(app->settings_dirty, c.written) << c.last;
        // The start only raises settings_dirty; the file appears when the frame ends. The flag is
        // therefore checked before this call and the file after it.
        app->end_of_frame();
        ASSERT_EQ(std::filesystem::exists(paths.config_file), c.written) << c.last;
        if (c.written) {
            EXPECT_EQ(config::load_settings(paths.config_file).settings.last_opened, opened) << c.last;
        }
    }
}

TEST_F(NoteOps, LoadSetsStateAndExpandsAncestors) {
    // The first three bytes are the UTF-8 byte order mark. It must not show up in the text, but
    // `bom` has to remember that the file had one.
    write("a/b/c.txt", "\xEF\xBB\xBFhello");
    app->load_file(rel("a/b/c.txt"));
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->text, "hello");
    EXPECT_TRUE(app->document.doc()->bom);
    EXPECT_FALSE(app->document.doc()->lossy || app->document.doc()->editing || app->document.doc()->dirty);
    // Both levels are needed: for "a/b/c.txt", expanding only "a/b" would leave it hidden inside a
    // closed "a".
    EXPECT_TRUE(app->expanded.count("a") && app->expanded.count("a/b"));
    EXPECT_EQ(app->settings.last_opened, "a/b/c.txt");
    EXPECT_TRUE(app->settings_dirty);

    // A missing note leaves the open one as it was, and says so.
    app->load_file(rel("nope.txt"));
    EXPECT_EQ(app->document.doc()->path.str(), "a/b/c.txt");
    ASSERT_TRUE(app->status_message);
    EXPECT_EQ(app->status_message, i18n::fmt(i18n::EN[i18n::Text::ItemNoLongerExists], {{"p", "nope.txt"}}));
    // One that cannot be read for another reason shows the cause.
    write("a/dir.txt/inside.txt", "x");
    // Writing a file inside it made "a/dir.txt" a folder. The path exists but cannot be read as a
    // note, so the message has to be the "Error: " kind and not the one for a missing item; rfind
    // with position 0 tests for that prefix.
    app->load_file(rel("a/dir.txt"));
    EXPECT_EQ(app->document.doc()->path.str(), "a/b/c.txt");
    ASSERT_TRUE(app->status_message);
    EXPECT_EQ(app->status_message->rfind("Error: ", 0), 0u) << *app->status_message;
}

// A note of exactly kLargeTextBytes bytes is still an ordinary one; a single byte more makes it
// large and brings the warning.
TEST_F(NoteOps, LargeThresholdIsExclusive) {
    write("exact.txt", std::string(app::kLargeTextBytes, 'x'));
    write("more.txt", std::string(app::kLargeTextBytes + 1, 'x'));
    app->load_file(rel("exact.txt"));
    EXPECT_FALSE(app->document.doc()->large);
    app->load_file(rel("more.txt"));
    EXPECT_TRUE(app->document.doc()->large);
    EXPECT_EQ(app->status_message, "Large file: editing may be slow.");
}

TEST_F(NoteOps, OpeningTheOpenNoteOnlyMovesTheSelection) {
    // Leaves n.txt open with "one" as its saved text and "edited" as unsaved text.
    edit("n.txt", "one", "edited");
    write("n.txt", "changed on disk");
    // Asking for the note that is already open neither reads the disk nor asks about unsaved
    // changes, although both would apply here. Only the range is passed on, as a pending
    // selection.
    app->open_file(rel("n.txt"), app::CharRange{2, 3});
    EXPECT_EQ(app->document.doc()->text, "edited");
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(app->document.requests().pending_selection, (app::CharRange{2, 3}));
}

TEST_F(NoteOps, SaveReturnsToReadOnlyAndTellsTheWorker) {
    WorkerProbe probe(*app);
    write("n.txt", "one");
    app->load_file(rel("n.txt"));
    EXPECT_TRUE(app->save_current(false));  // nothing to save
    // A save with nothing to write succeeds but must not report a change to the sync worker. The
    // one command counted at the end therefore belongs to the real save.
    EXPECT_EQ(probe.count<sync::worker::command::LocalChanged>(), 0u);
    app->begin_edit();
    ASSERT_TRUE(app->document.doc()->editing);
    app->document.doc()->text = "two";
    app->document.doc()->dirty = true;
    EXPECT_EQ(app->window_title(), "Velmora - n.txt •");
    EXPECT_TRUE(app->save_current(false));
    EXPECT_EQ(read("n.txt"), "two");
    EXPECT_FALSE(app->document.doc()->editing || app->document.doc()->dirty);
    EXPECT_EQ(app->status_message, "Saved.");
    EXPECT_EQ(probe.count<sync::worker::command::LocalChanged>(), 1u);
}

TEST_F(NoteOps, SaveOverAChangedFileAsksAndOverwriteWins) {
    edit("n.txt", "one", "mine");
    write("n.txt", "theirs");
    // The disk no longer holds the text the note was loaded from, so the save stops before
    // writing, returns false and leaves the decision to the dialog. "theirs" must survive until
    // the user answers.
    EXPECT_FALSE(app->save_current(false));
    ASSERT_TRUE(dialog_as<dlg::kind::DiskChanged>());
    EXPECT_EQ(read("n.txt"), "theirs");
    app->dialog.close();
    dlg::answer_disk_changed(*app, dlg::DiskChangedAnswer::Overwrite);
    EXPECT_EQ(read("n.txt"), "mine");
    EXPECT_FALSE(app->document.doc()->editing);
}

TEST_F(NoteOps, ReloadAnswerTakesTheDiskText) {
    edit("n.txt", "one", "mine");
    write("n.txt", "theirs");
    // The answer works on the open document itself, so it can be called without the dialog having
    // been shown. It drops "mine" and leaves edit mode.
    dlg::answer_disk_changed(*app, dlg::DiskChangedAnswer::Reload);
    EXPECT_EQ(app->document.doc()->text, "theirs");
    EXPECT_FALSE(app->document.doc()->editing || app->document.doc()->dirty);
}

TEST_F(NoteOps, SaveOfAMissingFileWritesItAgain) {
    edit("n.txt", "one", "back");
    // A file that is gone holds nothing that could be overwritten, so this is no conflict: the
    // save creates it again without asking.
    std::filesystem::remove(note_path("n.txt"));
    EXPECT_TRUE(app->save_current(false));
    EXPECT_EQ(read("n.txt"), "back");
}

TEST_F(NoteOps, FailedSaveKeepsEditsAndShowsTheError) {
    edit("n.txt", "one", "edits");
    std::filesystem::remove(note_path("n.txt"));
    // A folder in the note's place makes the write fail, and since it is not empty it cannot
    // simply be removed to make room.
    std::filesystem::create_directories(note_path("n.txt") / "blocker");
    EXPECT_FALSE(app->save_current(true));
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Error");
    // After a failure the document holds the only copy of the edits, so the text, the dirty flag
    // and edit mode all have to stay.
    EXPECT_TRUE(app->document.doc()->editing && app->document.doc()->dirty);
    EXPECT_EQ(app->document.doc()->text, "edits");
}

TEST_F(NoteOps, SaveAsCopyNames) {
    // " (copy N)" goes in front of the last extension, with N counting up from 2 until the name is
    // free. "a.b.txt" splits at its last dot, while the leading dot of ".env" starts no extension.
    // With "d/x (copy 2).txt" taken, d/x.txt becomes "d/x (copy 3).txt" in the same folder.
    struct Case {
        std::string note, copy;
        std::vector<std::string> taken;
    } cases[] = {
        {"a.b.txt", "a.b (copy 2).txt", {}},
        {".env", ".env (copy 2)", {}},
        {"notes", "notes (copy 2)", {}},
        {"d/x.txt", "d/x (copy 3).txt", {"d/x (copy 2).txt"}},
        {"y.txt", "y (copy 3).txt", {"y (copy 2).txt/"}},
    };
    for (const auto& c : cases) {
        write(c.note, "original");
        for (const auto& t : c.taken) {
            // A trailing slash marks a name to be taken by a folder; it blocks the copy name just
            // as a file does.
            if (t.back() == '/')
                std::filesystem::create_directories(note_path(t));
            else
                write(t, "taken");
        }
        app->load_file(rel(c.note));
        app->begin_edit();
        app->document.doc()->text = "edited";
        app->document.doc()->dirty = true;
        app->save_as_copy();
        // The edits go to the copy alone. The original keeps its text, and the copy becomes the
        // open note in read-only mode.
        EXPECT_EQ(read(c.note), "original") << c.note;
        EXPECT_EQ(read(c.copy), "edited") << c.note;
        ASSERT_TRUE(app->document.doc());
        EXPECT_EQ(app->document.doc()->path.str(), c.copy);
        EXPECT_FALSE(app->document.doc()->editing || app->document.doc()->dirty);
        // Names that were taken must be skipped, never written over.
        for (const auto& t : c.taken) {
            if (t.back() != '/') {
                EXPECT_EQ(read(t), "taken");
            }
        }
    }
}

TEST_F(NoteOps, DiskChecksReloadKeepEditModeOrMarkTheNote) {
    write("n.txt", "one\ntwo");
    app->load_file(rel("n.txt"));
    app->begin_edit();
    app->document.set_caret({2, 2, 4});
    write("n.txt", "one\ntwo\nthree");
    app->check_disk_changes();
    EXPECT_EQ(app->document.doc()->text, "one\ntwo\nthree");
    EXPECT_TRUE(app->document.doc()->editing);
    // The reload replaces the text, so the caret has to be asked for again: 4 is the start of
    // "two", with nothing selected.
    EXPECT_EQ(app->document.requests().pending_selection, (app::CharRange{4, 0}));

    // With unsaved edits the same kind of change on disk must not replace the text. The note is
    // only marked as Changed.
    app->document.doc()->dirty = true;
    write("n.txt", "other");
    app->check_disk_changes();
    EXPECT_EQ(app->document.doc()->disk_state, DiskState::Changed);
    EXPECT_EQ(app->document.doc()->text, "one\ntwo\nthree");

    std::filesystem::remove(note_path("n.txt"));
    app->check_disk_changes();
    EXPECT_EQ(app->document.doc()->disk_state, DiskState::Missing);
    // Putting back the text that was last loaded clears the mark, even though the file was deleted
    // and written anew in between.
    write("n.txt", "one\ntwo\nthree");
    app->check_disk_changes();
    EXPECT_EQ(app->document.doc()->disk_state, DiskState::None);
}

TEST_F(NoteOps, LossyNotesAskBeforeEditing) {
    // The bytes FF and FE never occur in UTF-8, so decoding this note loses something and `lossy`
    // is set.
    write("bad.txt", "ok \xFF\xFE bytes");
    app->load_file(rel("bad.txt"));
    ASSERT_TRUE(app->document.doc()->lossy);
    app->begin_edit();
    EXPECT_TRUE(dialog_as<dlg::kind::NonUtf8Edit>());
    EXPECT_FALSE(app->document.doc()->editing);
    app->dialog.close();
    dlg::answer_edit_anyway(*app);
    EXPECT_TRUE(app->document.doc()->editing);
    // Leaves edit mode by hand to show that the consent lasts as long as the note stays loaded:
    // the second begin_edit() asks nothing. Loading the note again, even the same one, forgets the
    // consent.
    app->document.doc()->editing = false;
    app->begin_edit();
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_TRUE(app->document.doc()->editing);
    app->load_file(rel("bad.txt"));
    app->begin_edit();
    EXPECT_TRUE(dialog_as<dlg::kind::NonUtf8Edit>());
}

// A note reloaded from disk while in edit mode is opened afresh: when its
// new bytes are not UTF-8, edit mode ends, saving writes nothing, and
// editing again asks first; a save after "edit anyway" with nothing typed
// writes nothing either.
TEST_F(NoteOps, AReloadThatIsNotUtf8EndsEditModeAndSavesNothing) {
    // A4 is a continuation byte in UTF-8 and cannot begin a character, so these bytes count as not
    // UTF-8.
    const std::string big5 = "\xA4\xA4\xA4\xE5 \xB6\xB3\r\n";
    write("n.txt", "plain\n");
    app->load_file(rel("n.txt"));
    app->begin_edit();
    ASSERT_TRUE(app->document.doc()->editing);
    write("n.txt", big5);  // the sync or another program rewrote it
    app->check_disk_changes();
    ASSERT_TRUE(app->document.doc());
    EXPECT_TRUE(app->document.doc()->lossy);
    EXPECT_FALSE(app->document.doc()->editing);
    // The save reports success because there is nothing to save. Writing the decoded text back
    // would replace the bytes that could not be decoded, so the file is compared byte for byte.
    EXPECT_TRUE(app->save_current(false));
    EXPECT_EQ(read("n.txt"), big5);

    app->begin_edit();
    EXPECT_TRUE(dialog_as<dlg::kind::NonUtf8Edit>());
    app->dialog.close();
    dlg::answer_edit_anyway(*app);
    ASSERT_TRUE(app->document.doc()->editing);
    // Consent alone does not make the note dirty. The save ends edit mode and leaves the bytes
    // alone.
    EXPECT_TRUE(app->save_current(false));
    EXPECT_FALSE(app->document.doc()->editing);
    EXPECT_EQ(read("n.txt"), big5);

    // A UTF-8 reload keeps edit mode, as before.
    write("n.txt", "utf-8 again\n");
    // The save above ended edit mode, so it has to be on again before the check for the reload to
    // have something to keep.
    app->begin_edit();
    app->check_disk_changes();
    EXPECT_TRUE(app->document.doc()->editing);
    EXPECT_EQ(app->document.doc()->text, "utf-8 again\n");
}

TEST_F(NoteOps, DeletingFollowsTheOpenNote) {
    WorkerProbe probe(*app);
    write("f/in.txt", "x");
    write("other.txt", "y");
    app->load_file(rel("f/in.txt"));
    // Deleting another note leaves the open one alone; deleting the folder "f" further down takes
    // the open note with it, so the document closes. Each of the two deletions reports one change
    // to the worker.
    app->delete_path(rel("other.txt"));
    ASSERT_TRUE(app->document.doc());
    EXPECT_FALSE(exists("other.txt"));
    EXPECT_EQ(app->status_message, "Deleted.");
    app->delete_path(rel("f"));
    EXPECT_FALSE(app->document.doc());
    EXPECT_FALSE(exists("f"));
    EXPECT_EQ(probe.count<sync::worker::command::LocalChanged>(), 2u);
}

TEST_F(NoteOps, DeletingOrMovingAnEditedNoteAsksFirst) {
    app->settings.use_os_trash = false;
    edit("f/in.txt", "x", "unsaved");

    // The edited note is not named here but lies inside the folder, which is enough for the
    // question to come before anything is removed.
    app->delete_path(rel("f"));
    auto* ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    EXPECT_TRUE(exists("f/in.txt"));
    // Copied because `ask` points into the open dialog, which close() ends. The copy carries the
    // action that was held back, and answer_unsaved() carries it out or drops it.
    auto pending = *ask;
    app->dialog.close();
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::Cancel);
    EXPECT_TRUE(exists("f/in.txt"));
    EXPECT_EQ(app->document.doc()->text, "unsaved");

    // Without a target folder the note moves to the top of the notes folder, from "f/in.txt" to
    // "in.txt".
    app->move_item(rel("f/in.txt"), std::nullopt);
    ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    pending = *ask;
    app->dialog.close();
    // The save comes before the move, so the new place holds the edited text and the document
    // follows to the new path.
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::Save);
    EXPECT_FALSE(exists("f/in.txt"));
    EXPECT_EQ(read("in.txt"), "unsaved");
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "in.txt");

    app->begin_edit();
    app->document.doc()->text = "dropped";
    app->document.doc()->dirty = true;
    app->delete_path(rel("in.txt"));
    pending = *dialog_as<dlg::kind::UnsavedChanges>();
    app->dialog.close();
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::DontSave);
    EXPECT_FALSE(exists("in.txt"));
    EXPECT_FALSE(app->document.doc());
}

TEST_F(NoteOps, UnsavedChangesBeforeOpeningAnotherNote) {
    write("a.txt", "A");
    write("b.txt", "B");
    app->load_file(rel("a.txt"));
    app->begin_edit();
    app->document.doc()->text = "A2";
    app->document.doc()->dirty = true;
    app->open_file(rel("b.txt"));
    auto d = *dialog_as<dlg::kind::UnsavedChanges>();
    app->dialog.close();
    dlg::answer_unsaved(*app, d, dlg::UnsavedAnswer::Cancel);
    EXPECT_EQ(app->document.doc()->path.str(), "a.txt");
    EXPECT_TRUE(app->document.doc()->editing);

    // The same copied request is answered a second time. This works because the answer depends on
    // `d` and not on a dialog being open.
    dlg::answer_unsaved(*app, d, dlg::UnsavedAnswer::DontSave);
    EXPECT_EQ(app->document.doc()->path.str(), "b.txt");
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read("a.txt"), "A");
}

TEST_F(NoteOps, FailedSaveUnderUnsavedChangesDoesNotOpenTheOther) {
    write("a.txt", "A");
    write("b.txt", "B");
    app->load_file(rel("a.txt"));
    app->begin_edit();
    app->document.doc()->text = "A2";
    app->document.doc()->dirty = true;
    std::filesystem::remove(note_path("a.txt"));
    std::filesystem::create_directories(note_path("a.txt") / "x");
    app->open_file(rel("b.txt"));
    auto d = *dialog_as<dlg::kind::UnsavedChanges>();
    app->dialog.close();
    // The save fails on the folder that took the note's place. The held-back opening of b.txt must
    // then be dropped, since going on would lose "A2".
    dlg::answer_unsaved(*app, d, dlg::UnsavedAnswer::Save);
    EXPECT_EQ(app->document.doc()->path.str(), "a.txt");
    EXPECT_TRUE(dialog_as<dlg::kind::Message>());
}

TEST_F(NoteOps, CloseRequestWithEditsAsksAndDontSaveCloses) {
    write("a.txt", "A");
    app->load_file(rel("a.txt"));
    app->begin_edit();
    app->document.doc()->dirty = true;
    toolkit->send_close();
    // With unsaved edits the request is turned down for now: the question opens and the window
    // survives the end of the frame.
    EXPECT_FALSE(app->handle_close_request());
    EXPECT_FALSE(toolkit->end_frame_close());
    auto d = *dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(std::holds_alternative<app::pending::CloseWindow>(d.pending));
    app->dialog.close();
    dlg::answer_unsaved(*app, d, dlg::UnsavedAnswer::DontSave);
    // The answer leaves a confirmation behind, so the next handle_close_request() lets the window
    // close without asking again.
    EXPECT_TRUE(app->close_confirmed);
    EXPECT_TRUE(app->handle_close_request());
    EXPECT_TRUE(toolkit->end_frame_close());
}

TEST_F(NoteOps, RebaseFollowsRenamesOfTheNoteAndItsFolders) {
    write("a/n.txt", "x");
    app->load_file(rel("a/n.txt"));
    // Loading the note raised the flag; it is lowered so that the check below sees only what the
    // rebase does.
    app->settings_dirty = false;
    app->rebase_open_path(rel("b"), rel("c"));
    EXPECT_EQ(app->document.doc()->path.str(), "a/n.txt");
    EXPECT_FALSE(app->settings_dirty);
    // Replaces the leading folder in the paths the application remembers, so "a/n.txt" becomes
    // "z/n.txt". The document, the last opened note and the selection must agree; the test itself
    // renames nothing on disk.
    app->rebase_open_path(rel("a"), rel("z"));
    EXPECT_EQ(app->document.doc()->path.str(), "z/n.txt");
    EXPECT_EQ(app->settings.last_opened, "z/n.txt");
    EXPECT_EQ(app->selected, "z/n.txt");
}

TEST_F(NoteOps, TodoAndNewNotePrompts) {
    // With the file gone and no document open, open_todo() must still end with start.txt open.
    std::filesystem::remove(note_path("start.txt"));
    app->document.close();
    app->open_todo();
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "start.txt");
    app->prompt_new_note(std::nullopt);
    auto* p = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "New");
    EXPECT_EQ(p->text, "newfile");
    app->prompt_new_folder(rel("x"));
    // Fetched again because the folder prompt has taken the place of the note prompt that `p`
    // pointed to. A new note gets a suggested name, a new folder an empty field.
    p = dialog_as<dlg::kind::NamePrompt>();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "New Folder");
    EXPECT_EQ(p->text, "");
}

TEST_F(NoteOps, DontSaveBeforeAMoveShowsTheNoteAsOnDisk) {
    // The target folder has to exist for the move.
    std::filesystem::create_directories(note_path("f"));
    edit("in.txt", "on disk", "dropped");
    app->move_item(rel("in.txt"), rel("f"));
    auto pending = *dialog_as<dlg::kind::UnsavedChanges>();
    app->dialog.close();
    // The move goes ahead with the file as it is on disk. The document must then drop its text
    // too, or the refused edits would sit under the new path and could still be saved there.
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::DontSave);
    EXPECT_EQ(read("f/in.txt"), "on disk");
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "f/in.txt");
    EXPECT_EQ(app->document.doc()->text, "on disk");
    EXPECT_FALSE(app->document.doc()->dirty);
    EXPECT_FALSE(app->document.doc()->editing);
}
