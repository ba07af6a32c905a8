// Replacing a note's bytes while the version it replaces goes to the trash.
#include <sys/stat.h>

#include <cstdlib>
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

// Takes the result of parse without checking it, so it is only for literals known to be valid
// relative paths.
RelPath rp(std::string_view s) { return *RelPath::parse(s); }

class Replace : public ::testing::Test {
protected:
    Replace() : mgr(tmp / "Notes", tmp / "Internal/Trash", std::make_shared<std::mutex>()) {
        EXPECT_TRUE(mgr.ensure_root().ok());
    }
    fs::path at(std::string_view rel) const { return mgr.root / rel; }
    // Every name in a folder of the notes folder, hidden ones included.
    std::vector<std::string> names_in(std::string_view rel) const {
        // The order of a directory iterator is unspecified, so the names are sorted before they
        // are compared.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(at(rel))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Path below the app trash -> bytes.
    std::map<std::string, std::string> trashed() const {
        // The first 16 characters of each path are cut off, which leaves the note's own path as
        // the key. Two trashed versions of one note would share that key and show as one. A trash
        // folder that does not exist yet counts as empty.
        std::map<std::string, std::string> out;
        if (!fs::exists(mgr.trash)) return out;
        for (const auto& e : fs::recursive_directory_iterator(mgr.trash))
            if (e.is_regular_file())
                out[e.path().lexically_relative(mgr.trash).string().substr(16)] = read_file(e.path());
        return out;
    }

    // Must stay above mgr, whose constructor is given paths inside it.
    test::TempDir tmp;
    NoteManager mgr;
};

// The length is given because the text holds a zero byte, at which a plain C string would end: 4
// bytes, 4 for " old", 2 for the line end and the zero make 11. The first bytes are not valid
// UTF-8, so code that treated the note as text would change them.
const std::string kOld = std::string("\xA4\xA4\xA4\xE5 old\r\n\0", 11);
const std::string kNew = std::string("\xEF\xBB\xBF new\r\n\0\xFF", 10);

TEST_F(Replace, TheNewBytesTakeThePlaceAndTheOldVersionGoesToTheTrash) {
    write_file(at("Work/a.txt"), kOld);
    // Narrower than the mode a new file usually gets, so the check below fails if the replacement
    // does not take over the mode of the note it replaces.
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
    // Stands in for the desktop trash, which the last argument of replace_keeping_old selects. It
    // notes the name and bytes it is handed and removes the file, as a real trash would take it
    // away. The name must be a.txt, not that of some temporary copy.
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
    // Replacing needs a version to replace: a missing note is an error that names it, and neither
    // a note nor a hidden folder may be left behind.
    Status s = mgr.replace_keeping_old(rp("gone.txt"), kNew, false);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().full().find("gone.txt"), std::string::npos) << s.error().full();
    EXPECT_TRUE(names_in("").empty());
    EXPECT_TRUE(trashed().empty());
}

TEST_F(Replace, WhenTheTrashRefusesNothingIsWrittenAndNothingStaysHidden) {
    write_file(at("a.txt"), kOld);
    // A plain file at the trash's path makes the move fail for every user, whereas removed
    // permissions would not stop root.
    write_file(mgr.trash, "a file where the trash folder should be");
    Status s = mgr.replace_keeping_old(rp("a.txt"), kNew, false);
    ASSERT_FALSE(s);
    EXPECT_EQ(read_file(at("a.txt")), kOld);
    // The new bytes must not take the note's place before the old version is in the trash. After
    // the failure, whatever was set up beside the note has to be gone again.
    EXPECT_EQ(names_in(""), std::vector<std::string>{"a.txt"});
    EXPECT_NE(s.error().full().find("moving the replaced version of a.txt to the trash"), std::string::npos)
        << s.error().full();
}

// The real desktop trash (GIO, in this program's private data folder): its
// record of the replaced version names the note's own path, so restoring it
// from a file manager puts it back where the note lives.
TEST_F(Replace, TheDesktopTrashRecordNamesTheNotesOwnPath) {
    // XDG_DATA_HOME has to be set before the test runs, since a path cannot be built from a null
    // pointer.
    const fs::path home_trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    // No other test may trash a note called record.txt through GIO: a second file of that name
    // would be stored under a changed name, and the paths below would miss it.
    write_file(at("Work/record.txt"), kOld);
    ASSERT_TRUE(mgr.replace_keeping_old(rp("Work/record.txt"), kNew, true));
    EXPECT_EQ(read_file(at("Work/record.txt")), kNew);
    EXPECT_EQ(names_in("Work"), std::vector<std::string>{"record.txt"});
    EXPECT_EQ(read_file(home_trash / "files/record.txt"), kOld);
    const std::string info = read_file(home_trash / "info/record.txt.trashinfo");
    const auto line = info.find("\nPath=");
    ASSERT_NE(line, std::string::npos) << info;
    // The 6 is the length of "\nPath=", and the search for the end starts one past the newline
    // already found. With that newline at 12, the value starts at 18; if the next newline is at
    // 40, its length is 40 - 12 - 6 = 22.
    const std::string recorded = info.substr(line + 6, info.find('\n', line + 1) - line - 6);
    EXPECT_EQ(recorded, at("Work/record.txt").string()) << "the temp folder's name holds no byte to escape";
    EXPECT_TRUE(trashed().empty());
}

// What a crash leaves beside a note, as a start finds it; afterwards no
// note's bytes are in a hidden folder.
TEST_F(Replace, AStartDealsWithWhatAnInterruptedReplacementLeft) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    // The two kinds of hidden folder hold opposite things. The first keeps the new bytes, so a
    // start goes forward with them; the second keeps the replaced version, so a start puts it
    // back.
    const std::string held = ".velm-replace-" + hex, older = ".velm-tmp-" + hex;
    // What happens to held new bytes depends on the note: if it has other bytes, it goes to the
    // trash and the new ones take its place; if it is missing, they simply move in; if it has the
    // same bytes, the held copy is dropped. A held old version never displaces anything: with
    // "a.txt" and "a (2).txt" taken it becomes "a (3).txt".
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;  // notes folder
        std::map<std::string, std::string> after;   // notes folder
        std::map<std::string, std::string> trash;   // app trash
    } cases[] = {
        {"new bytes held, the old version not yet trashed: the step is finished",
         {{"Work/a.txt", kOld}, {"Work/" + held + "/a.txt", kNew}},
         {{"Work/a.txt", kNew}},
         {{"Work/a.txt", kOld}}},
        {"new bytes held, the old version already trashed: they take the note's place",
         {{"a.txt", "other note"}, {held + "/n.txt", kNew}},
         {{"a.txt", "other note"}, {"n.txt", kNew}},
         {}},
        {"new bytes held and already in place",
         {{"a.txt", kNew}, {held + "/a.txt", kNew}},
         {{"a.txt", kNew}},
         {}},
        {"a write of the new bytes that never finished",
         {{"a.txt", kOld}, {held + "/.velm-tmp-" + hex, "part"}},
         {{"a.txt", kOld}},
         {}},
        {"an older build's held version beside the new bytes: put back under a free name",
         {{"a.txt", kNew}, {"a (2).txt", "taken"}, {older + "/a.txt", kOld}},
         {{"a.txt", kNew}, {"a (2).txt", "taken"}, {"a (3).txt", kOld}},
         {}},
        {"new bytes held where a folder now has the note's name: put beside it",
         {{"a.txt/x.txt", "inside"}, {held + "/a.txt", kNew}},
         {{"a.txt/x.txt", "inside"}, {"a (2).txt", kNew}},
         {}},
        {"an older build's held version whose note is gone",
         {{older + "/a.txt", kOld}},
         {{"a.txt", kOld}},
         {}},
        {"an older build's held version that is the note itself",
         {{"a.txt", kOld}, {older + "/a.txt", kOld}},
         {{"a.txt", kOld}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing, or files from the case before would appear in the
        // comparison. write_file makes the folders again.
        fs::remove_all(mgr.root);
        fs::remove_all(mgr.trash);
        for (const auto& [rel, bytes] : c.before) write_file(at(rel), bytes);
        mgr.clean_up_leftovers(false);
        std::map<std::string, std::string> notes;
        // Hidden entries are walked as well, so a file still lying in a held folder would be an
        // extra key and fail the comparison.
        for (const auto& e : fs::recursive_directory_iterator(mgr.root))
            if (!e.is_directory()) notes[e.path().lexically_relative(mgr.root).string()] = read_file(e.path());
        EXPECT_EQ(notes, c.after);
        EXPECT_EQ(trashed(), c.trash);
    }
}

}  // namespace
}  // namespace velmora::notes::manager
