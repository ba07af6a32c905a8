/*
 * Checks the command lines built for zenity and kdialog, and the error given when PATH holds no
 * message program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/message_box.hpp"

using namespace velmora::platform;

TEST(MessageBox, TheTextIsOneArgumentAndNeverMarkup) {
    const std::string text = "Velmora 已經在執行中。 <b>$(rm -rf ~)</b>";
    EXPECT_EQ(message_box_argv("/usr/bin/zenity", "Velmora", text),
              (std::vector<std::string>{"/usr/bin/zenity", "--warning", "--no-markup", "--title=Velmora",
                                        "--text=" + text}));
    // kdialog takes the text as a separate last argument, where zenity has it joined to --text=.
    EXPECT_EQ(message_box_argv("/usr/bin/kdialog", "Velmora", text),
              (std::vector<std::string>{"/usr/bin/kdialog", "--title", "Velmora", "--sorry", text}));
}

TEST(MessageBox, WithoutAMessageProgramItSaysSo) {
    const char* saved = std::getenv("PATH");
    // Copied, because the setenv below may invalidate the text that getenv points to.
    const std::string path = saved ? saved : "";
    ::setenv("PATH", "/nonexistent-velmora-test", 1);
    auto shown = show_message_box("Velmora", "text");
    ::setenv("PATH", path.c_str(), 1);
    // PATH is set back before this point, since a failed ASSERT leaves the test at once.
    ASSERT_FALSE(shown.ok());
    EXPECT_NE(shown.error().full().find("zenity"), std::string::npos);
}
