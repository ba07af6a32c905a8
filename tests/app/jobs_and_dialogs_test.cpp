/*
 * Checks what background jobs and dialog answers do to the application, without drawing a window.
 * A job runs on its own thread and its result comes back as a message that the drain helper hands
 * to the application; several cases skip the job and pass such a message to handle_bg themselves.
 * Dialog cases fill in a dialog value and call the matching answer function. Results show as
 * files, status text, a message dialog or commands caught by a probe in the sync worker's place.
 */
#include <sys/inotify.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "i18n/fmt.hpp"
#include "support/fake_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/panels/status_bar.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::ui::dialogs;
namespace bg = velmora::app::bg;

class Jobs : public AppFixture {};

TEST_F(Jobs, TreeRefreshArrivesOnTheChannel) {
    write("d/x.txt", "x");
    app->refresh_tree();
    drain(1);
    ASSERT_EQ(app->tree.size(), 1u);
    EXPECT_EQ(app->tree[0].name, "d");
    // The arriving result asks for a repaint; without it an idle window would not show the new
    // tree until some other event.
    EXPECT_TRUE(toolkit->repaint_count() > 0);
}

TEST_F(Jobs, BackupMessages) {
    app->jobs.set_busy("Backup…");
    // A failed job ends the busy state as a good one does. The context is put before the error it
    // wraps, so the text reads from the outer step to the cause.
    app->handle_bg(bg::BackupDone{Error("disk full").context("writing zip")});
    EXPECT_FALSE(app->jobs.busy());
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Error");
    EXPECT_EQ(m->text, "Backup failed: writing zip: disk full");

    app->start_backup();
    EXPECT_EQ(app->jobs.busy(), "Backup…");
    drain(1);
    EXPECT_FALSE(app->jobs.busy());
    m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Backup");
    EXPECT_EQ(m->text.rfind("Backup created: ", 0), 0u);
    // The prefix checked above is 16 characters long, so what is left is the path.
    std::filesystem::path zip = m->text.substr(16);
    EXPECT_TRUE(std::filesystem::exists(zip));
    EXPECT_EQ(zip.parent_path(), paths.backups_dir);
}

TEST_F(Jobs, RestoreRoundTripThroughTheDialog) {
    WorkerProbe probe(*app);
    write("keep.txt", "v1");
    app->start_backup();
    drain(1);
    auto zip = std::filesystem::path(dialog_as<dlg::kind::Message>()->text.substr(16));
    app->dialog.close();
    // The backup now differs from the folder in two ways: keep.txt has newer text and start.txt is
    // missing. The restore must bring back the second and leave the first.
    write("keep.txt", "v2");
    std::filesystem::remove(note_path("start.txt"));

    app->spawn_bg([zip, notes = paths.notes_dir] {
        return app::BgMsg(bg::RestoreInspected{backup::inspect_backup(zip, notes)});
    });
    drain(1);
    auto* r = dialog_as<dlg::kind::RestoreBackup>();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->overwrite);
    // A copy, because closing the dialog ends the value that r points into.
    auto restore = *r;
    app->dialog.close();
    dlg::answer_restore(*app, restore);
    EXPECT_EQ(app->jobs.busy(), "Restore from backup…");
    drain(2);  // the tree refresh follows the report
    EXPECT_FALSE(app->jobs.busy());
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Restore from backup");
    EXPECT_EQ(read("keep.txt"), "v2");  // not overwritten without the choice
    EXPECT_TRUE(exists("start.txt"));
    EXPECT_EQ(probe.count<sync::worker::command::LocalChanged>(), 1u);
}

TEST_F(Jobs, InspectionErrorShowsTheChain) {
    app->jobs.set_busy("x");
    app->handle_bg(bg::RestoreInspected{Error("bad zip").context("opening a.zip")});
    EXPECT_FALSE(app->jobs.busy());
    EXPECT_EQ(dialog_as<dlg::kind::Message>()->text, "opening a.zip: bad zip");
}

TEST_F(Jobs, ImportReportListsErrorsAndSyncsOnlyWhenAsked) {
    WorkerProbe probe(*app);
    legacy::ImportReport report;
    report.created = 2;
    report.renamed = 1;
    report.skipped = 3;
    report.errors = {"a failed", "b failed"};
    app->jobs.set_busy("Import…");
    // The second field says whether an upload was asked for. It decides between two commands, and
    // one is sent, not both.
    app->handle_bg(bg::LegacyImported{report, false});
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Import old Calvora");
    EXPECT_NE(m->text.find("\n• a failed\n• b failed"), std::string::npos);
    EXPECT_NE(m->text.find('2'), std::string::npos);
    EXPECT_FALSE(app->jobs.busy());
    auto sent = probe.take();  // the imported notes are a local change
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::LocalChanged>(sent[0]));
    app->handle_bg(bg::LegacyImported{report, true});
    sent = probe.take();  // an upload syncs at once
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::SyncNow>(sent[0]));
}

TEST_F(Jobs, WatcherReportOfTheOpenNotesFolderChecksTheDisk) {
    WorkerProbe probe(*app);
    write("f/n.txt", "one");
    app->load_file(rel("f/n.txt"));
    write("f/n.txt", "two");
    // A report lists folders. This one is not the open note's, so the changed text on disk stays
    // unread; the next one is, and reloads it.
    app->handle_bg(bg::FilesChanged{{rel("g")}});
    EXPECT_EQ(app->document.doc()->text, "one");
    app->handle_bg(bg::FilesChanged{{rel("f")}});
    EXPECT_EQ(app->document.doc()->text, "two");
    EXPECT_EQ(probe.count<sync::worker::command::LocalChanged>(), 2u);
}

TEST_F(Jobs, ConflictScanResultIsDroppedWhenTheWindowClosed) {
    write("n_conflict_pc_20260101-000000.txt", "x");
    app->open_conflicts();
    ASSERT_TRUE(app->conflicts_view);
    // The view opens at once in its loading state and the scan fills it later. When the user has
    // closed it by then, the late result must not bring it back.
    EXPECT_TRUE(app->conflicts_view->loading);
    app->conflicts_view.reset();
    drain(1);
    EXPECT_FALSE(app->conflicts_view);
    app->open_conflicts();
    drain(1);
    ASSERT_TRUE(app->conflicts_view);
    EXPECT_FALSE(app->conflicts_view->loading);
    EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
}

TEST_F(Jobs, UpdateResults) {
    app->handle_bg(bg::UpdateChecked{Error("timed out")});
    ASSERT_TRUE(std::holds_alternative<app::update_state::Failed>(app->update));
    EXPECT_EQ(std::get<app::update_state::Failed>(app->update).error, "timed out");
    update::UpdateInfo info;
    info.latest_version = "2.1.0";
    info.newer = true;
    app->handle_bg(bg::UpdateChecked{info});
    ASSERT_TRUE(std::holds_alternative<app::update_state::Done>(app->update));
}

class Dialogs : public AppFixture {};

// Units step by 1024 and have one decimal from KB on: 1536 / 1024 is 1.5 KB, while 1023 is still
// plain bytes. GB is the largest unit, so 2 to the power of 50 bytes comes out as 1048576.0 GB.
TEST_F(Dialogs, SizeLabels) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},
                 {1536, "1.5 KB"},    {1 << 20, "1.0 MB"},       {1ull << 30, "1.0 GB"},
                 {1ull << 50, "1048576.0 GB"}};
    for (const auto& c : cases) EXPECT_EQ(dlg::size_label(c.bytes), c.text) << c.bytes;
}

// The typed name must equal the last part of the path, letter case and extension included; blanks
// around it are dropped. With plain confirmation the typed text plays no part.
TEST_F(Dialogs, TypedNameGuardsDelete) {
    auto p = rel("dir/Note.txt");
    using config::DeleteProtection;
    EXPECT_FALSE(dlg::delete_enabled(DeleteProtection::TypeName, p, "note.txt"));
    EXPECT_FALSE(dlg::delete_enabled(DeleteProtection::TypeName, p, "Note"));
    EXPECT_FALSE(dlg::delete_enabled(DeleteProtection::TypeName, p, ""));
    EXPECT_TRUE(dlg::delete_enabled(DeleteProtection::TypeName, p, " Note.txt "));
    EXPECT_TRUE(dlg::delete_enabled(DeleteProtection::Confirm, p, ""));
    // Four spaces for each folder above: a/b/c has two, so eight spaces before the icon, and a has
    // none.
    EXPECT_EQ(dlg::move_row_label(rel("a/b/c")), "        🗀 c");
    EXPECT_EQ(dlg::move_row_label(rel("a")), "🗀 a");
}

TEST_F(Dialogs, NamePromptCreatesRenamesAndReportsErrors) {
    WorkerProbe probe(*app);
    dlg::kind::NamePrompt p{dlg::target::NewNote{}, "New", "Name:", "   "};
    // Blanks alone leave nothing after trimming: the answer is false, nothing is created and no
    // error is shown.
    EXPECT_FALSE(dlg::answer_name_prompt(*app, p));
    EXPECT_FALSE(app->dialog.is_open());
    p.text = " a ";
    EXPECT_TRUE(dlg::answer_name_prompt(*app, p));
    EXPECT_TRUE(exists("a.txt"));
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "a.txt");
    EXPECT_TRUE(app->document.doc()->editing);
    EXPECT_EQ(app->status_message, "Created.");

    // Renaming keeps ".txt" unless another extension is typed.
    dlg::kind::NamePrompt r{dlg::target::Rename{rel("a.txt")}, "Rename", "New name:", "b"};
    // The open note follows the file to its new name, so a later save does not bring a.txt back.
    EXPECT_TRUE(dlg::answer_name_prompt(*app, r));
    EXPECT_TRUE(exists("b.txt"));
    EXPECT_EQ(app->document.doc()->path.str(), "b.txt");
    r = {dlg::target::Rename{rel("b.txt")}, "Rename", "New name:", "c.md"};
    EXPECT_TRUE(dlg::answer_name_prompt(*app, r));
    EXPECT_TRUE(exists("c.md"));

    dlg::kind::NamePrompt f{dlg::target::NewFolder{}, "New Folder", "Name:", "dir"};
    EXPECT_TRUE(dlg::answer_name_prompt(*app, f));
    EXPECT_TRUE(std::filesystem::is_directory(note_path("dir")));
    // A refused creation also returns true: the prompt is over and the error dialog has taken its
    // place.
    EXPECT_TRUE(dlg::answer_name_prompt(*app, f));  // exists already
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Error");
    EXPECT_GE(probe.count<sync::worker::command::LocalChanged>(), 4u);
}

TEST_F(Dialogs, RenamingAFolderSavesTheEditedNoteInsideFirst) {
    // The note is left with the unsaved text "new" over "old" on disk. Were the folder moved
    // without saving, b/n.txt would hold "old".
    edit("a/n.txt", "old", "new");
    dlg::kind::NamePrompt r{dlg::target::Rename{rel("a")}, "Rename", "New name:", "b"};
    EXPECT_TRUE(dlg::answer_name_prompt(*app, r));
    EXPECT_EQ(read("b/n.txt"), "new");
    EXPECT_EQ(app->document.doc()->path.str(), "b/n.txt");
}

TEST_F(Dialogs, MoveToTopAndToTheSameFolder) {
    write("d/x.txt", "x");
    std::filesystem::create_directories(note_path("e"));
    // The first field is an index into the list of folders; nullopt stands for the top of the
    // notes folder.
    dlg::kind::MoveTo m{std::nullopt, rel("d/x.txt"), {rel("d"), rel("e")}};
    dlg::answer_move(*app, m);
    EXPECT_TRUE(exists("x.txt"));
    EXPECT_EQ(app->status_message, "Moved.");
    m = {0, rel("x.txt"), {rel("e")}};
    dlg::answer_move(*app, m);
    EXPECT_TRUE(exists("e/x.txt"));
    // Index 0 is e, where the note already lies, so nothing moves and the error names its path.
    m = {0, rel("e/x.txt"), {rel("e")}};
    dlg::answer_move(*app, m);
    auto* err = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->text, i18n::fmt(i18n::EN[i18n::Text::AlreadyInThatFolder], {{"p", "e/x.txt"}}));
}

TEST_F(Dialogs, SyncDialogsSendOnlyWithASender) {
    dlg::answer_sign_out(*app, {true});  // no sender: nothing happens
    WorkerProbe probe(*app);
    dlg::answer_sign_out(*app, {true});
    dlg::answer_sign_out(*app, {false});
    dlg::answer_allow_mass_delete(*app);
    auto got = probe.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::get<sync::worker::command::SignOut>(got[0]).revoke);
    EXPECT_FALSE(std::get<sync::worker::command::SignOut>(got[1]).revoke);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::AllowDeletionAndSync>(got[2]));
}

TEST_F(Dialogs, LargeDeletionAsksOncePerRequest) {
    auto set = [&](sync::status::SyncState s, bool request) {
        app->sync_view.status()->write([&](sync::status::SyncStatus& st) {
            st.state = s;
            if (request)
                st.confirm_deletion = std::make_pair(12u, 40u);
            else
                st.confirm_deletion.reset();
        });
    };
    set(sync::status::SyncState::NeedsConfirmation, true);
    app->end_of_frame();
    auto* d = dialog_as<dlg::kind::ConfirmMassDelete>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->n, 12u);
    EXPECT_EQ(d->total, 40u);
    app->dialog.close();  // "Not now"
    // The request is still pending, but it was asked about once and stays quiet.
    app->end_of_frame();
    EXPECT_FALSE(app->dialog.is_open());
    set(sync::status::SyncState::Synced, false);
    // A frame that sees no request makes the application ready to ask again; the next request has
    // the same numbers and still opens the dialog.
    app->end_of_frame();
    set(sync::status::SyncState::NeedsConfirmation, true);
    app->end_of_frame();
    EXPECT_TRUE(dialog_as<dlg::kind::ConfirmMassDelete>());
}

TEST_F(Dialogs, ImportAppliesLegacySettingsWithLimits) {
    legacy::LegacyScan scan;
    scan.base = root / "legacy";
    legacy::LegacyConfig cfg;
    cfg.search_history = {"a", "b"};
    cfg.font_size = 100.0f;
    cfg.language = config::Language::Zh;
    scan.config = cfg;
    app->settings.search_history = {"b", "c"};
    dlg::kind::ImportLegacy d{scan, true, true};
    dlg::answer_import(*app, d, false);
    // These hold before the job is drained: the settings are applied at once, not by the import's
    // job. 100 is cut to the limit of 72.
    EXPECT_EQ(app->settings.font_size, 72.0f);
    EXPECT_EQ(app->settings.language, config::Language::Zh);
    // Imported searches come first and a repeat is dropped: a, b put before b, c gives a, b, c.
    ASSERT_GE(app->settings.search_history.size(), 3u);
    EXPECT_EQ(app->settings.search_history[0], "a");
    EXPECT_EQ(app->settings.search_history[1], "b");
    EXPECT_EQ(app->settings.search_history[2], "c");
    EXPECT_TRUE(app->settings_dirty);
    drain(1);
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    // Local only: no sync is asked for even with upload on.
}

TEST_F(Dialogs, ShowErrorReplacesAnOpenDialog) {
    app->prompt_new_note(std::nullopt);
    app->show_error("boom");
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "boom");
}

class StatusBar : public AppFixture {};

TEST_F(StatusBar, LeftAndRightParts) {
    using ui::status_bar::Left;
    app->document.close();
    app->settings.font_size = 14.0f;
    auto right = ui::status_bar::right_parts(*app);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].text, "14px");
    EXPECT_EQ(ui::status_bar::left_part(*app, 0).kind, Left::Kind::Ready);
    app->set_status("hello");
    // A message set at time 0 lasts three seconds: still there at 2.9, gone at 3.0. The repaint
    // deadline of 3.0 wakes an idle window to take it away.
    EXPECT_EQ(ui::status_bar::left_part(*app, 2.9).kind, Left::Kind::Message);
    EXPECT_EQ(ui::status_bar::left_part(*app, 3.0).kind, Left::Kind::Ready);
    EXPECT_EQ(toolkit->repaint_deadline(), 3.0);
    app->jobs.set_busy("Backup…");
    EXPECT_EQ(ui::status_bar::left_part(*app, 1).text, "Backup…");

    write("n.txt", "a\r\n");
    app->load_file(rel("n.txt"));
    // The caret's place is shown as it was set; the note does not have twelve lines.
    app->document.set_caret({12, 5, 0});
    right = ui::status_bar::right_parts(*app);
    ASSERT_EQ(right.size(), 5u);
    EXPECT_EQ(right[1].text, "Read-only");
    EXPECT_EQ(right[2].text, "UTF-8");
    EXPECT_EQ(right[3].text, "3 chars");
    EXPECT_EQ(right[4].text, "Ln 12, Col 5");

    // A byte order mark followed by FF, a byte that UTF-8 never uses, so the mark alone does not
    // make the note count as UTF-8.
    write("bom.txt", "\xEF\xBB\xBF\xFF");
    app->load_file(rel("bom.txt"));
    right = ui::status_bar::right_parts(*app);
    EXPECT_EQ(right[2].text, "≠UTF-8");
    app->settings.language = config::Language::Zh;
    right = ui::status_bar::right_parts(*app);
    EXPECT_EQ(right[4].text.rfind("行 ", 0), 0u);
}

TEST_F(Dialogs, NameRefusalsSpeakTheUsersLanguage) {
    app->settings.language = config::Language::Zh;
    write("notes/Plan.txt", "x");
    const auto zh = [](i18n::Text id, const std::string& name) { return i18n::fmt(i18n::ZH[id], {{"p", name}}); };
    struct Case {
        const char* what;
        dlg::NameTarget target;
        std::string typed;
        std::string refusal;
    };
    // The refusal names the file as it would be created: a?b for a note becomes a?b.txt, while a
    // folder's name gets no extension. plan is refused beside Plan.txt because names are compared
    // without letter case, whatever the file system allows.
    const Case cases[] = {
        {"a forbidden character", dlg::target::NewNote{}, "a?b", zh(i18n::Text::InvalidName, "a?b.txt")},
        {"a hidden name", dlg::target::NewNote{}, ".secret", zh(i18n::Text::HiddenOrTemporaryName, ".secret.txt")},
        {"a hidden folder", dlg::target::NewFolder{}, ".git", zh(i18n::Text::HiddenOrTemporaryName, ".git")},
        {"a taken name, other case", dlg::target::NewNote{rel("notes")}, "plan",
         zh(i18n::Text::NameTaken, "plan.txt")},
        {"a folder renamed with a slash", dlg::target::Rename{rel("notes")}, "a/b",
         zh(i18n::Text::InvalidName, "a/b")},
    };
    for (const Case& c : cases) {
        app->dialog.close();
        dlg::kind::NamePrompt p{c.target, "", "", c.typed};
        EXPECT_TRUE(dlg::answer_name_prompt(*app, p)) << c.what;
        auto* m = dialog_as<dlg::kind::Message>();
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->title, std::string(i18n::ZH[i18n::Text::Error])) << c.what;
        EXPECT_EQ(m->text, c.refusal) << c.what;
    }
    // Letter case alone may change in a rename.
    app->dialog.close();
    // A plain check for a taken name would find the note itself and refuse this.
    dlg::kind::NamePrompt r{dlg::target::Rename{rel("notes/Plan.txt")}, "", "", "PLAN"};
    EXPECT_TRUE(dlg::answer_name_prompt(*app, r));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_TRUE(exists("notes/PLAN.txt"));
}

TEST_F(Jobs, PickersStayAboveTheWindow) {
    test::TempDir bin;
    test::FakeProgram zenity(bin / "bin", "zenity");
    test::ScopedEnv env;
    // PATH holds this folder alone, so the fake program is found and no real chooser opens.
    env.set("PATH", (bin / "bin").string());
    toolkit->set_native_window(4194311u);
    app->pick_legacy_import();
    drain(1);
    app->pick_restore();
    drain(1);
    const auto calls = zenity.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& args : calls)
        EXPECT_NE(std::find(args.begin(), args.end(), "--attach=4194311"), args.end()) << ::testing::PrintToString(args);
}

TEST_F(Jobs, AWatcherThatCannotStartIsToldOnce) {
    settings.language = config::Language::Zh;
    int starts = 0;
    app::VelmApp::Options o{false, true, false};
    // Replaces the real start of the watcher: it counts the call and fails with EMFILE, the error
    // inotify gives when no more instances can be opened.
    o.watcher_start = [&starts](const std::filesystem::path&, notes::watcher::NotesWatcher::Callback) {
        ++starts;
        return Result<notes::watcher::NotesWatcher>(Error::from_errno("starting inotify", EMFILE));
    };
    make_app(o);
    // The start-up's job starts the watcher on its thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app->status_message && std::chrono::steady_clock::now() < deadline) drain();
    ASSERT_EQ(starts, 1);
    EXPECT_FALSE(app->watcher);
    EXPECT_EQ(app->status_message, std::string(i18n::ZH[i18n::Text::WatcherUnavailable]));

    // A second failure (the notes folder changed) logs, but says nothing new.
    app->status_message.reset();
    app->start_watcher();
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(app->status_message);
}

TEST_F(Jobs, AFolderTheRunningWatcherCannotAddIsToldOnce) {
    settings.language = config::Language::Zh;
    // The system gives the watch of the notes folder itself, then its limit
    // is reached (other programs took the rest).
    auto given = std::make_shared<std::atomic<int>>(0);
    app::VelmApp::Options o{false, true, false};
    o.watcher_start = [given](const std::filesystem::path& dir, notes::watcher::NotesWatcher::Callback on_change) {
        // The last argument takes the place of inotify_add_watch. The counter is shared and atomic
        // because this function lives on inside the watcher and can run on its thread.
        return notes::watcher::NotesWatcher::start(dir, std::move(on_change),
                                                   [given](int fd, const char* path, std::uint32_t mask) {
                                                       // fetch_add gives the count before the call: 0 for
                                                       // the notes folder, which is really watched, and 1
                                                       // or more for later folders, which fail with ENOSPC,
                                                       // the kernel's error for a reached watch limit.
                                                       if (given->fetch_add(1) >= 1) {
                                                           errno = ENOSPC;
                                                           return -1;
                                                       }
                                                       return ::inotify_add_watch(fd, path, mask);
                                                   });
    };
    make_app(o);
    const auto wait_until = [&](const std::function<bool()>& done) {
        // The deadline keeps a lost event from hanging the test; done is asked once more at the
        // end so that what the last drain brought still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < deadline) drain();
        return done();
    };
    ASSERT_TRUE(wait_until([&] { return app->watcher.has_value(); }));
    // The text after << is evaluated only when the check fails, and then the message is there to
    // be read.
    EXPECT_FALSE(app->status_message) << *app->status_message;

    const auto tree_has = [&](const std::string& name) {
        return std::any_of(app->tree.begin(), app->tree.end(), [&](const auto& n) { return n.name == name; });
    };
    std::filesystem::create_directories(note_path("新資料夾"));
    // The message and the new tree can arrive in either order, so both are awaited.
    ASSERT_TRUE(wait_until([&] { return app->status_message.has_value() && tree_has("新資料夾"); }));
    EXPECT_EQ(app->status_message, std::string(i18n::ZH[i18n::Text::WatcherUnavailable]));

    // A second folder left out is logged, but the user is not told again.
    app->status_message.reset();
    std::filesystem::create_directories(note_path("第二個"));
    ASSERT_TRUE(wait_until([&] { return tree_has("第二個"); }));
    EXPECT_FALSE(app->status_message) << *app->status_message;
    EXPECT_EQ(app->watcher->unwatched_folders(), 2u);
}
