/*
 * Checks the fallback of reveal_in_file_manager: with no file manager to ask, the folder that
 * holds the path is handed to xdg-open. The fixture cuts off the session bus, each test puts a
 * fake xdg-open in place, and the arguments it recorded are compared with the absolute folder
 * path.
 */
#include "platform/reveal.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace velmora::utils {
namespace {

namespace fs = std::filesystem;

// Without a file manager on the session bus every reveal ends in the
// opener, which the fake xdg-open records.
class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables matter: with no address set, GDBus looks for a socket named bus in
        // XDG_RUNTIME_DIR, which now points into the temporary folder.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    }
    test::TempDir tmp;
};

TEST_F(Reveal, ExistingFileShowsItsFolder) {
    test::FakeProgram opener(tmp / "bin", "xdg-open");
    test::write_file(tmp / "notes/a.txt", "x");
    ASSERT_TRUE(reveal_in_file_manager(tmp / "notes/a.txt").ok());
    const auto calls = opener.calls(5000);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{(tmp / "notes").string()});
}

TEST_F(Reveal, DeletedNoteOpensTheFolderThatHeldIt) {
    test::FakeProgram opener(tmp / "bin", "xdg-open");
    fs::create_directories(tmp / "notes");
    ASSERT_TRUE(reveal_in_file_manager(tmp / "notes/gone.txt").ok());
    const auto calls = opener.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{(tmp / "notes").string()});
}

TEST_F(Reveal, RelativePathIsOpenedAbsoluteAsOneArgument) {
    test::FakeProgram opener(tmp / "bin", "xdg-open");
    fs::create_directories(tmp / "odd name; rm -rf x");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(tmp.path());
    Status s = reveal_in_file_manager("odd name; rm -rf x/missing.txt");
    // The working folder belongs to the whole process, so it is restored before the first ASSERT,
    // which would leave the test on failure.
    fs::current_path(old_cwd);
    ASSERT_TRUE(s.ok()) << s.error().full();
    const auto calls = opener.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{(tmp / "odd name; rm -rf x").string()});
}

TEST_F(Reveal, OpenerFailureIsReturned) {
    test::FakeProgram opener(tmp / "bin", "xdg-open", 4);
    // Neither the file nor its folder exists, and the opener is still given the direct parent, not
    // the nearest folder that does exist.
    Status s = reveal_in_file_manager(tmp / "missing/dir/x.txt");
    ASSERT_FALSE(s.ok());
    const auto calls = opener.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{(tmp / "missing/dir").string()});
}

}  // namespace
}  // namespace velmora::utils
