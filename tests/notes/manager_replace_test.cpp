// Replacing a note's bytes while the version it replaces goes to the trash.
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "notes/manager.hpp"
#include "support/temp_dir.hpp"

namespace velmora::notes::manager {
namespace {

namespace fs = std::filesystem;
using paths::RelPath;
using test::read_file;
using test::write_file;

RelPath rp(std::string_view s) { return *RelPath::parse(s); }

class Replace : public ::testing::Test {
protected:
    Replace() : mgr(tmp / "Notes", tmp / "Internal/Trash", std::make_shared<std::mutex>()) {
        EXPECT_TRUE(mgr.ensure_root().ok());
    }
    fs::path at(std::string_view rel) const { return mgr.root / rel; }
    // Every name in a folder of the notes folder, hidden ones included.
    std::vector<std::string> names_in(std::string_view rel) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(at(rel))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Path below the app trash -> bytes.
    std::map<std::string, std::string> trashed() const {
        std::map<std::string, std::string> out;
        if (!fs::exists(mgr.trash)) return out;
        for (const auto& e : fs::recursive_directory_iterator(mgr.trash))
            if (e.is_regular_file())
                out[e.path().lexically_relative(mgr.trash).string().substr(16)] = read_file(e.path());
        return out;
    }

    test::TempDir tmp;
    NoteManager mgr;
};

const std::string kOld = std::string("\xA4\xA4\xA4\xE5 old\r\n\0", 11);
const std::string kNew = std::string("\xEF\xBB\xBF new\r\n\0\xFF", 10);

TEST_F(Replace, TheNewBytesTakeThePlaceAndTheOldVersionGoesToTheTrash) {
    write_file(at("Work/a.txt"), kOld);
    fs::permissions(at("Work/a.txt"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(mgr.replace_keeping_old(rp("Work/a.txt"), kNew, false));
    EXPECT_EQ(read_file(at("Work/a.txt")), kNew);
    struct stat st;
    ASSERT_EQ(::stat(at("Work/a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Kept under the note's own path in the trash; nothing is left beside
    // the note.
    EXPECT_EQ(trashed(), (std::map<std::string, std::string>{{"Work/a.txt", kOld}}));
    EXPECT_EQ(names_in("Work"), std::vector<std::string>{"a.txt"});
}

TEST_F(Replace, TheDesktopTrashTakesTheOldVersionUnderTheNotesName) {
    write_file(at("a.txt"), kOld);
    std::map<std::string, std::string> desktop;
    mgr.system_trash = [&](const fs::path& p) -> Status {
        desktop[p.filename().string()] = read_file(p);
        fs::remove(p);
        return {};
    };
    ASSERT_TRUE(mgr.replace_keeping_old(rp("a.txt"), kNew, true));
    EXPECT_EQ(read_file(at("a.txt")), kNew);
    EXPECT_EQ(desktop, (std::map<std::string, std::string>{{"a.txt", kOld}}));
    EXPECT_TRUE(trashed().empty());
    EXPECT_EQ(names_in(""), std::vector<std::string>{"a.txt"});
}

TEST_F(Replace, AMissingNoteIsNotCreated) {
    Status s = mgr.replace_keeping_old(rp("gone.txt"), kNew, false);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().full().find("gone.txt"), std::string::npos) << s.error().full();
    EXPECT_TRUE(names_in("").empty());
    EXPECT_TRUE(trashed().empty());
}

TEST_F(Replace, WhenTheTrashRefusesTheOldVersionStaysOnDiskAndTheErrorSaysWhere) {
    write_file(at("a.txt"), kOld);
    write_file(mgr.trash, "a file where the trash folder should be");
    Status s = mgr.replace_keeping_old(rp("a.txt"), kNew, false);
    ASSERT_FALSE(s);
    EXPECT_EQ(read_file(at("a.txt")), kNew);
    const auto names = names_in("");
    ASSERT_EQ(names.size(), 2u);
    const std::string held = names[0] == "a.txt" ? names[1] : names[0];
    EXPECT_EQ(read_file(at(held) / "a.txt"), kOld);
    EXPECT_NE(s.error().full().find(at(held).string()), std::string::npos) << s.error().full();
}

}  // namespace
}  // namespace velmora::notes::manager
