#include <gtest/gtest.h>

#include "platform/picker.hpp"

using namespace velmora::platform;

TEST(Picker, ArgumentVectorsPassTitlesAndPathsAsSingleArguments) {
    auto z = file_picker_argv("/usr/bin/zenity", "Restore; rm -rf /", FileFilter{"ZIP", "zip"}, "/b dir");
    EXPECT_EQ(z, (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Restore; rm -rf /",
                                           "--filename=/b dir/", "--file-filter=ZIP | *.zip"}));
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
    out = run_capture({"/bin/false"}, status);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(run_capture({"/nonexistent/program"}, status).ok());
    EXPECT_TRUE(find_program({"definitely-not-a-program-xyz", "sh"}).has_value());
    EXPECT_FALSE(find_program({"definitely-not-a-program-xyz"}).has_value());
}
