// OK of the Settings window on the application state: what is put in
// force, the notes folder switch, and the questions asked first.
#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "panels_app_fixture.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/shell/headless.hpp"
#include "ui/panels/settings/settings_apply.hpp"
#include "ui/panels/settings/settings_rules.hpp"

using velmora::i18n::Text;

using namespace velmora;
using namespace velmora::testing;
namespace st = velmora::ui::settings;
namespace dlg = velmora::ui::dialogs;

// Presses OK on the real application state, with a channel standing in for the worker so that sent
// commands can be counted.
class SettingsOk : public PanelsFixture {
protected:
    // The order matters: the headless window system exists before the application is set up, and
    // the worker is attached last because attaching writes into app. TearDown goes the other way,
    // so the application is gone before the window system.
    void SetUp() override {
        headless = std::make_unique<ui::Headless>();
        PanelsFixture::SetUp();
        attach_worker();
    }
    void TearDown() override {
        PanelsFixture::TearDown();
        headless.reset();
    }
    // Reads the settings file again on each call, so checks made through it prove what was written
    // to disk and not just what is in memory.
    config::Settings saved() const { return config::Settings::load(paths.config_file); }
    std::unique_ptr<ui::Headless> headless;
};

TEST_F(SettingsOk, CopyIsLimitedSavedAndSentKeepingNewerLiveValues) {
    st::SettingsCopy copy = st::fresh_copy(app->settings);
    // Both values lie outside their limits, so OK must bring 100 down to 72 and 0 up to 1 before
    // applying and saving.
    copy.settings.font_size = 100;
    copy.settings.sync.interval_minutes = 0;
    copy.settings.show_search_panel = true;
    // Meanwhile the rest of the window changed live values.
    app->settings.search_history = {"newer"};
    app->settings.last_opened = "other.txt";
    app->settings.sync.paused = true;
    // The opposite of the copy's value. The panel's visibility is a setting the window may change,
    // so here the copy wins, while history, last note and pause keep their live values.
    app->settings.show_search_panel = false;
    ASSERT_EQ(st::press_ok(*app, copy), st::OkResult::Applied);
    EXPECT_EQ(app->settings.font_size, 72);
    EXPECT_EQ(app->settings.sync.interval_minutes, 1u);
    EXPECT_EQ(app->settings.search_history, std::vector<std::string>{"newer"});
    EXPECT_EQ(app->settings.last_opened, "other.txt");
    EXPECT_TRUE(app->settings.sync.paused);
    EXPECT_TRUE(app->settings.show_search_panel);
    EXPECT_EQ(saved().font_size, 72);
    // commands() empties the channel and leaves out Shutdown, so a size of 1 means that OK told
    // the worker exactly once.
    auto sent = commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sync::worker::command::UpdateSettings>(sent[0]));
    EXPECT_EQ(app->paths.notes_dir, paths.notes_dir);
}

TEST_F(SettingsOk, NewNotesFolderIsCreatedAndTakesOver) {
    // The parent "deep" does not exist either, so the folder has to be created together with its
    // missing parents.
    const auto target = root / "deep" / "new notes";
    write("n.txt", "old");
    app->load_file(rel("n.txt"));
    st::SettingsCopy copy = st::fresh_copy(app->settings);
    // The surrounding spaces are trimmed for the path in use but stay in the stored setting, which
    // the checks below tell apart.
    copy.settings.notes_dir = "  " + target.string() + " ";
    ASSERT_EQ(st::press_ok(*app, copy), st::OkResult::Applied);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(app->paths.notes_dir, target);
    EXPECT_EQ(app->settings.notes_dir, copy.settings.notes_dir);  // saved as typed
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path.str(), "start.txt");  // the startup note of the new folder
    EXPECT_TRUE(std::filesystem::exists(target / "start.txt"));
    EXPECT_EQ(app->status_message, std::string(app->tr()[Text::NotesFolderChangedNotice]));
    // Switching folders sends no extra command; the worker hears of one change, just as with an
    // ordinary OK.
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(SettingsOk, SpacesAroundTheSameFolderChangeNothing) {
    // Spells out the current folder in the live settings, so the copy differs from it by white
    // space alone.
    app->settings.notes_dir = paths.notes_dir.string();
    st::SettingsCopy copy = st::fresh_copy(app->settings);
    copy.settings.notes_dir = " " + paths.notes_dir.string() + "\t";
    write("n.txt", "x");
    app->load_file(rel("n.txt"));
    st::press_ok(*app, copy);
    ASSERT_TRUE(app->document.doc());
    // The note that was open is still open. A folder switch would have replaced it with the
    // startup note and set a status message.
    EXPECT_EQ(app->document.doc()->path, rel("n.txt"));
    EXPECT_FALSE(app->status_message);
    EXPECT_EQ(app->settings.notes_dir, copy.settings.notes_dir);
}

TEST_F(SettingsOk, AFileInTheWayKeepsTheFolderAndAppliesTheRest) {
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before OK runs into it.
    std::ofstream(root / "a-file") << "x";
    st::SettingsCopy copy = st::fresh_copy(app->settings);
    copy.settings.notes_dir = (root / "a-file").string();
    copy.settings.word_wrap = true;
    copy.settings.color_scheme = config::ColorScheme::Red;
    st::press_ok(*app, copy);
    auto* msg = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->title, "Error");
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The reason after the colon comes from the system and is left unchecked.
    EXPECT_EQ(msg->text.rfind(std::string(app->tr()[Text::CannotUseNotesFolder]) + " " + (root / "a-file").string() + ": ", 0), 0u);
    // The refused path is not stored: the setting keeps its earlier empty value and the folder in
    // use stays. The other changes in the copy are applied all the same.
    EXPECT_EQ(app->settings.notes_dir, "");
    EXPECT_EQ(app->paths.notes_dir, paths.notes_dir);
    EXPECT_TRUE(app->settings.word_wrap);
    EXPECT_EQ(app->settings.color_scheme, config::ColorScheme::Red);
}

TEST_F(SettingsOk, UnsavedEditsAreAskedAboutBeforeTheFolderChanges) {
    edit("n.txt", "precious");
    const auto target = root / "other";
    st::SettingsCopy copy = st::fresh_copy(app->settings);
    copy.settings.notes_dir = target.string();
    // With unsaved edits and a new folder, OK applies nothing yet. It opens the question and marks
    // the copy as waiting, and finish_waiting_ok completes the work once the note is dealt with.
    ASSERT_EQ(st::press_ok(*app, copy), st::OkResult::AskedFirst);
    EXPECT_TRUE(copy.apply_after_note_closed);
    auto* ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(app->paths.notes_dir, paths.notes_dir);
    EXPECT_EQ(app->document.doc()->text, "precious");

    // Cancel: the note stays, nothing is applied, the window waits no more.
    dlg::answer_unsaved(*app, *ask, dlg::UnsavedAnswer::Cancel);
    app->dialog.close();
    // The note is still open and edited after Cancel, so the wait ends without applying. Clearing
    // the mark matters: otherwise closing the note later would switch the folder unasked.
    EXPECT_FALSE(st::finish_waiting_ok(*app, copy));
    EXPECT_FALSE(copy.apply_after_note_closed);
    EXPECT_EQ(app->paths.notes_dir, paths.notes_dir);
    EXPECT_TRUE(app->document.doc()->dirty);

    // Save: the edits reach the old folder, then the new folder is used.
    ASSERT_EQ(st::press_ok(*app, copy), st::OkResult::AskedFirst);
    ask = dialog_as<dlg::kind::UnsavedChanges>();
    ASSERT_TRUE(ask);
    // The question is copied before the dialog closes, so that the answer does not use a pointer
    // into a dialog that is gone.
    auto pending = *ask;
    app->dialog.close();
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::Save);
    EXPECT_EQ(read("n.txt"), "precious");
    EXPECT_TRUE(st::finish_waiting_ok(*app, copy));
    EXPECT_EQ(app->paths.notes_dir, target);
}

TEST_F(SettingsOk, FrameStepWaitsForTheAnswerThenApplies) {
    edit("n.txt", "precious");
    app->settings_copy = st::fresh_copy(app->settings);
    app->settings_copy->settings.notes_dir = (root / "elsewhere").string();
    ASSERT_EQ(st::press_ok(*app, *app->settings_copy), st::OkResult::AskedFirst);
    // With the question still open, this frame must neither apply the copy nor drop it.
    headless->frame([&] { st::settings_frame(*app); });
    ASSERT_TRUE(app->settings_copy);  // still open while the question is open
    auto pending = *dialog_as<dlg::kind::UnsavedChanges>();
    app->dialog.close();
    dlg::answer_unsaved(*app, pending, dlg::UnsavedAnswer::DontSave);
    // The answer has closed the matter of the note, so this frame finishes the waiting OK: it
    // switches the folder and removes the copy, which closes the window.
    headless->frame([&] { st::settings_frame(*app); });
    EXPECT_FALSE(app->settings_copy);
    EXPECT_EQ(app->paths.notes_dir, root / "elsewhere");
    // DontSave discards the edits, so the old folder's file keeps the text written before editing.
    EXPECT_EQ(read("n.txt"), "saved");
}

TEST_F(SettingsOk, ShowingTheWindowsSectionsKeepsAStoredScope) {
    const std::string full_id = "https://www.googleapis.com/auth/drive";
    app->settings.google.scope = full_id;
    app->settings_copy = st::fresh_copy(app->settings);
    // Draws each section once without input. A section that wrote its displayed choice back while
    // drawing would replace the stored scope, and the comparison after the loop would show it.
    for (auto s : st::kSections) {
        app->settings_copy->section = s;
        headless->frame([&] { st::settings_frame(*app); });
        ASSERT_TRUE(app->settings_copy);
    }
    EXPECT_EQ(app->settings_copy->settings.google.scope, full_id);
    st::press_ok(*app, *app->settings_copy);
    // Checks the file as well, since OK must carry the scope through to disk unchanged.
    EXPECT_EQ(saved().google.scope, full_id);
}

TEST_F(SettingsOk, DrawingTheWindowEditsOnlyTheCopy) {
    app->settings_copy = st::fresh_copy(app->settings);
    app->settings_copy->settings.font_size = 40;
    app->settings_copy->settings.language = config::Language::Zh;
    // Resetting works on the copy like any other edit, so the live values checked below stay as
    // they were until OK is pressed.
    st::reset_to_defaults(app->settings_copy->settings);
    app->settings_copy->settings.word_wrap = true;
    for (auto s : st::kSections) {
        app->settings_copy->section = s;
        headless->frame([&] { st::settings_frame(*app); });
    }
    ASSERT_TRUE(app->settings_copy);
    EXPECT_EQ(app->settings.font_size, 18.0f);
    EXPECT_EQ(app->settings.language, config::Language::En);
    EXPECT_FALSE(app->settings.word_wrap);
    // Drawing must not reach the worker either; settings are sent when OK applies them.
    EXPECT_TRUE(commands().empty());
    // Pressing Settings again starts over from the live settings.
    app->settings_copy = st::fresh_copy(app->settings);
    // The loop left the old copy on the last section, so this shows that a fresh copy also starts
    // again at the first page.
    EXPECT_EQ(app->settings_copy->section, st::Section::Appearance);
    EXPECT_EQ(app->settings_copy->settings, app->settings);
}
