// The native pickers run beside the window: the call returns at once, the
// answer arrives as a background message. A stand-in zenity on PATH waits
// until the test lets it answer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app_fixture.hpp"
#include "support/scoped_env.hpp"
#include "app/settings_copy.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;
namespace fs = std::filesystem;

namespace {

class Pickers : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        bin = root / "bin";
        fs::create_directories(bin);
        // Arguments are written one to a line, which is how picker_arguments() reads them back.
        std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                         "printf '%s\\n' \"$@\" > \"" << (root / "args").string() << "\"\n"
                                         "while [ ! -e \"" << (root / "release").string() << "\" ]; do sleep 0.02; done\n"
                                         "cat \"" << (root / "answer").string() << "\"\n"
                                         "exit \"$(cat \"" << (root / "status").string() << "\")\"\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all);
        env.set("PATH", bin.string() + ":/usr/bin:/bin");
    }
    void TearDown() override {
        // If a test stops before calling answer(), the script would loop on. It polls every 20 ms,
        // so the 50 ms below give it time to end before the base class tears down.
        std::ofstream(root / "release") << "";  // no stand-in left waiting
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        AppFixture::TearDown();
    }
    // Waits until the stand-in runs; its arguments.
    std::vector<std::string> picker_arguments() {
        // Waits at most about two seconds (200 times 10 ms). If the picker never starts, the list
        // comes back empty and the checks fail instead of hanging.
        for (int i = 0; i < 200 && !fs::exists(root / "args"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The shell creates "args" before printf fills it, so a moment is left for the writing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(root / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // "release" has to come last: the script reads the other two files as soon as it sees it.
    void answer(const std::string& text, int status) {
        std::ofstream(root / "answer") << text;
        std::ofstream(root / "status") << status;
        std::ofstream(root / "release") << "";
    }
    static bool has(const std::vector<std::string>& args, const std::string& a) {
        return std::find(args.begin(), args.end(), a) != args.end();
    }

    fs::path bin;
    test::ScopedEnv env;
};

}  // namespace

TEST_F(Pickers, TheFolderPickerAnswersLaterIntoTheOpenSettings) {
    app->settings_copy = app::settings_view::fresh_copy(app->settings);
    const std::string before = app->settings_copy->settings.notes_dir;
    app->pick_notes_folder(std::nullopt);  // returns while the picker is open
    const auto args = picker_arguments();
    EXPECT_TRUE(has(args, "--directory"));
    EXPECT_TRUE(has(args, "--title=Notepad folder (where notes are stored)"));
    // While the first picker waits, this request must do nothing: no job starts and the folder in
    // the copy stays as it was.
    app->pick_restore();  // one picker at a time
    drain();
    EXPECT_EQ(app->settings_copy->settings.notes_dir, before);
    EXPECT_FALSE(app->jobs.busy());

    answer("/somewhere/notes\n", 0);
    drain(1);
    // The line end that zenity prints after the path must not become part of the folder.
    EXPECT_EQ(app->settings_copy->settings.notes_dir, "/somewhere/notes");
    EXPECT_FALSE(app->picker_open);
    EXPECT_FALSE(app->dialog.is_open());
}

TEST_F(Pickers, ARestoreArchiveChosenLaterStartsTheInspection) {
    write("not-a-zip.zip", "plain text");
    app->pick_restore();
    const auto args = picker_arguments();
    EXPECT_TRUE(has(args, "--title=Restore from backup"));
    EXPECT_TRUE(has(args, "--file-filter=ZIP | *.zip"));
    // The inspection may start only once an archive has been chosen, so nothing is running yet.
    EXPECT_FALSE(app->jobs.busy());
    answer(note_path("not-a-zip.zip").string() + "\n", 0);
    drain(2);  // the choice, then the inspection's answer
    EXPECT_FALSE(app->jobs.busy());
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    // The file is plain text, so an error dialog is the proof that the inspection ran on the
    // chosen path.
    EXPECT_EQ(m->title, "Error");
}

TEST_F(Pickers, ACancelledPickerChangesNothing) {
    app->pick_legacy_import();
    const auto args = picker_arguments();
    EXPECT_TRUE(has(args, "--title=Choose the old Calvora folder (with the Notepad folder and start.txt)"));
    // zenity ends with status 1 and prints nothing when the user cancels. One message must still
    // arrive, because picker_open would otherwise stay set and block later pickers.
    answer("", 1);
    drain(1);
    EXPECT_FALSE(app->jobs.busy());
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_FALSE(app->picker_open);
}
