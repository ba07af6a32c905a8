/*
 * Checks how the file and folder pickers build command lines for zenity and kdialog, and how
 * programs are found and run. The argv functions are compared as plain data, run_capture starts
 * real programs, and pick_file and pick_folder run against a recording fake on PATH. Titles, paths
 * and window ids must arrive whole, with no shell to split or expand them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/picker.hpp"
#include "support/fake_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace velmora::platform;

TEST(Picker, ArgumentVectorsPassTitlesAndPathsAsSingleArguments) {
    // The start folder "/b dir" gains a closing slash, and the semicolon in the title stays inside
    // one argument.
    auto z = file_picker_argv("/usr/bin/zenity", "Restore; rm -rf /", FileFilter{"ZIP", "zip"}, "/b dir");
    EXPECT_EQ(z, (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Restore; rm -rf /",
                                           "--filename=/b dir/", "--file-filter=ZIP | *.zip"}));
    // Without a start folder kdialog is given ".", which keeps the filter in its position after
    // the start argument.
    auto k = file_picker_argv("/usr/bin/kdialog", "T", FileFilter{"ZIP", "zip"}, std::nullopt);
    EXPECT_EQ(k, (std::vector<std::string>{"/usr/bin/kdialog", "--title", "T", "--getopenfilename", ".",
                                           "ZIP (*.zip)"}));
    auto f = folder_picker_argv("zenity", "Pick", std::nullopt);
    EXPECT_EQ(f, (std::vector<std::string>{"zenity", "--file-selection", "--directory", "--title=Pick"}));
    auto kf = folder_picker_argv("kdialog", "Pick", std::filesystem::path("/x"));
    EXPECT_EQ(kf, (std::vector<std::string>{"kdialog", "--title", "Pick", "--getexistingdirectory", "/x"}));
}

TEST(Picker, CapturesOutputAndStatusWithoutAShell) {
    int status = -1;
    auto out = run_capture({"/bin/echo", "a;b $HOME"}, status);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "a;b $HOME\n");
    EXPECT_EQ(status, 0);
    // A program that runs and exits with 1 still counts as a successful capture; the result is an
    // error when the program cannot be started, as with the path below.
    out = run_capture({"/bin/false"}, status);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(run_capture({"/nonexistent/program"}, status).ok());
    // The missing first name is passed over and the search goes on to sh.
    EXPECT_TRUE(find_program({"definitely-not-a-program-xyz", "sh"}).has_value());
    EXPECT_FALSE(find_program({"definitely-not-a-program-xyz"}).has_value());
}

TEST(Picker, StaysAboveTheWindowItBelongsTo) {
    // zenity takes --attach=<id>, kdialog --attach <id> before its other options.
    struct Case {
        const char* program;
        std::vector<std::string> file, folder;
    };
    // One program is named bare and the other by full path, so the choice of syntax must not
    // depend on the directory.
    const Case cases[] = {
        {"zenity",
         {"zenity", "--file-selection", "--title=T", "--filename=/b/", "--file-filter=ZIP | *.zip", "--attach=4194311"},
         {"zenity", "--file-selection", "--directory", "--title=T", "--attach=4194311"}},
        {"/usr/bin/kdialog",
         {"/usr/bin/kdialog", "--attach", "4194311", "--title", "T", "--getopenfilename", "/b/", "ZIP (*.zip)"},
         {"/usr/bin/kdialog", "--attach", "4194311", "--title", "T", "--getexistingdirectory", "."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file_picker_argv(c.program, "T", FileFilter{"ZIP", "zip"}, "/b", 4194311u), c.file) << c.program;
        EXPECT_EQ(folder_picker_argv(c.program, "T", std::nullopt, 4194311u), c.folder) << c.program;
    }
}

// Whether `args` holds `run` as consecutive arguments.
static bool holds(const std::vector<std::string>& args, const std::vector<std::string>& run) {
    return std::search(args.begin(), args.end(), run.begin(), run.end()) != args.end();
}

TEST(Picker, TheProgramOnThePathIsToldItsWindow) {
    for (const char* name : {"zenity", "kdialog"}) {
        velmora::test::TempDir dir;
        velmora::test::FakeProgram fake(dir / "bin", name);
        velmora::test::ScopedEnv env;
        env.set("PATH", (dir / "bin").string());  // the stand-in alone
        ASSERT_TRUE(pick_folder("Pick", std::nullopt, 77u).ok()) << name;
        ASSERT_TRUE(pick_file("Pick", std::nullopt, std::nullopt, 77u).ok()) << name;
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 2u) << name;
        for (const auto& args : calls) {
            const bool attached = std::string(name) == "zenity" ? holds(args, {"--attach=77"})
                                                                : holds(args, {"--attach", "77"});
            EXPECT_TRUE(attached) << name << ": " << ::testing::PrintToString(args);
        }
    }
}
