// A settings file that cannot be used falls back to the defaults, the
// default notes folder included; the window says so at start instead of
// leaving it to the log.
#include <gtest/gtest.h>

#include <functional>

#include "app/startup_notice.hpp"
#include "app_fixture.hpp"
#include "ui/shell/headless.hpp"
#include "ui/shell/main_window.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::app::dialogs;

namespace {

class StartupNotice : public AppFixture {
protected:
    // Starts the app as the program does, over the settings file as it is.
    void start() {
        const config::LoadedSettings loaded = config::load_settings(paths.config_file);
        paths.apply_settings(loaded.settings);
        app.reset();
        toolkit = std::make_shared<app::Toolkit>();
        app = app::start_app(toolkit, paths, loaded, {false, false, false});
        drain();
    }
    void write_config(const std::string& bytes) { std::ofstream(paths.config_file, std::ios::binary) << bytes; }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(StartupNotice, AnUnusableSettingsFileIsToldInTheWindow) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::optional<std::string> reason;  // none: no message
        bool kept;
    };
    const Case cases[] = {
        {"no settings file", [] {}, std::nullopt, false},
        {"a usable file",
         [this] { write_config("notes_dir = \"" + (root / "mine").string() + "\"\n"); },
         std::nullopt, false},
        {"a theme with a capital letter",
         [this] { write_config("notes_dir = \"/elsewhere/notes\"\ntheme = \"Dark\"\n"); }, "line 2",
         true},
        {"bytes that are not UTF-8", [this] { write_config("notes_dir = \"\xff\"\n"); }, "UTF-8",
         true},
        {"a folder in its place", [this] { std::filesystem::create_directories(paths.config_file); },
         "folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(paths.config_file);
        std::filesystem::remove_all(config::bad_copy_path(paths.config_file));
        c.make();
        start();
        auto* message = dialog_as<dlg::kind::Message>();
        if (!c.reason) {
            EXPECT_EQ(message, nullptr);
            continue;
        }
        ASSERT_NE(message, nullptr);
        const std::string& text = message->text;
        EXPECT_TRUE(contains(text, paths.config_file.string())) << text;
        EXPECT_TRUE(contains(text, *c.reason)) << text;
        // The notes folder now in use is the default one, and the text says
        // which (in both languages: the language setting went with the file).
        EXPECT_EQ(paths.notes_dir, root / "Notes");
        EXPECT_TRUE(contains(text, "the notes folder is " + (root / "Notes").string())) << text;
        EXPECT_TRUE(contains(text, "筆記資料夾為 " + (root / "Notes").string())) << text;
        EXPECT_EQ(contains(text, config::bad_copy_path(paths.config_file).string()), c.kept) << text;
    }
}

TEST_F(StartupNotice, TheMessageStaysOpenUntilTheUserClosesIt) {
    write_config("theme = \"Dark\"\n");
    ui::Headless headless;
    start();
    ASSERT_NE(dialog_as<dlg::kind::Message>(), nullptr);
    headless.frame([&] { ui::MainWindow(*app).ui(*toolkit); });
    headless.frame([&] { ui::MainWindow(*app).ui(*toolkit); });
    EXPECT_NE(dialog_as<dlg::kind::Message>(), nullptr);
}

}  // namespace
