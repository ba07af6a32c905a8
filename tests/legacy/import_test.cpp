/*
 * Runs the legacy import on real files in a temporary folder: a test lays out a data folder and a
 * notes folder, scan turns them into a plan of target names and statuses, and apply carries that
 * plan out. The plan is a snapshot, so several tests change the disk between the two calls to show
 * that apply looks again before it reads or writes. Clashes known to scan get names such as "a
 * (legacy 2).txt"; those that turn up later get names such as "plan (3).txt". A user's own note is
 * never overwritten; only a start note that still holds the placeholder gives way.
 */
#include "legacy/import.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "legacy/scan.hpp"
#include "support/temp_dir.hpp"

namespace velmora::legacy {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The paths are built from tmp, and members are initialized in the order they are declared, so tmp
// has to stay first. It is also destroyed last, after everything that points into it.
class LegacyImport : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path base = tmp / "Calvora";
    fs::path notepad = base / "Notepad";
    fs::path notes = tmp / "notes";
    std::mutex io_lock;

    // Only the notes folder exists at the start. The data folder appears when a test writes a file
    // below it, so a test without such a file must create base itself.
    void SetUp() override { fs::create_directories(notes); }

    // Throws because the ASSERT macros need a function that returns void. GoogleTest reports the
    // exception as a failure of the running test, with the scan's own message.
    LegacyScan scan_ok(const fs::path& picked) {
        auto s = scan(picked, notes);
        if (!s.ok()) throw std::runtime_error(s.error().full());
        return *s;
    }
    ImportReport import(const LegacyScan& s) { return apply(s, notes, io_lock); }
};

// Keyed by target, so the order of the items is not compared here, and two items planned for one
// target would show up as a missing entry.
std::map<std::string, ImportStatus> plan_of(const LegacyScan& s) {
    std::map<std::string, ImportStatus> plan;
    for (const auto& item : s.items) plan[item.target.str()] = item.status;
    return plan;
}

TEST_F(LegacyImport, PicksTheDataFolderOrItsNotepadAlike) {
    write_file(notepad / "a.txt", "a");
    write_file(notepad / "Work/b.txt", "bb");
    write_file(base / "start.txt", "todo");
    write_file(base / "Calvora.exe.config", R"(<add key="LANGUAGE" value="EN" />)");
    // The last spelling ends in a slash, which makes filename() empty, so the folder's name cannot
    // be found by looking at the last path element alone. All three must lead to the same base.
    for (const auto& picked : {base, notepad, fs::path(notepad.string() + "/")}) {
        const auto s = scan_ok(picked);
        EXPECT_EQ(s.base, base) << picked;
        ASSERT_EQ(s.items.size(), 3u) << picked;
        EXPECT_EQ(s.items[0].target.str(), "Work/b.txt");  // byte order: 'W' < 'a'
        EXPECT_EQ(s.items[1].target.str(), "a.txt");
        EXPECT_EQ(s.items[1].size, 1u);
        EXPECT_EQ(s.items[2].target.str(), "start.txt");
        // The start note lies beside the Notepad folder, not in it, yet its target is at the top
        // of the notes folder like that of any other note.
        EXPECT_EQ(s.items[2].source, base / "start.txt");
        ASSERT_EQ(s.folders.size(), 1u);
        EXPECT_EQ(s.folders[0].str(), "Work");
        ASSERT_TRUE(s.config.has_value());
        EXPECT_EQ(s.config->language, config::Language::En);
    }
}

TEST_F(LegacyImport, NoLegacyDataFound) {
    fs::create_directories(tmp / "empty");
    auto s = scan(tmp / "empty", notes);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "no Calvora data found in " + (tmp / "empty").string() +
                                    " (expected a \"Notepad\" folder or start.txt)");
}

TEST_F(LegacyImport, PlansAroundExistingNotesAndImports) {
    // One file for each way a name can meet the notes folder. same.txt has equal bytes and needs
    // no copy; a.txt differs, so it takes the first free number, 2; for b.txt number 2 is taken by
    // other text, so it gets 3. Note.txt and note.txt clash with each other although neither
    // exists in the notes folder: the first in byte order keeps its name.
    write_file(notepad / "same.txt", "same");
    write_file(notepad / "a.txt", "legacy a");
    write_file(notepad / "b.txt", "legacy b");
    write_file(notepad / "Note.txt", "upper");
    write_file(notepad / "note.txt", "lower");
    write_file(notepad / "deep/x.y.txt", "x");
    write_file(notes / "same.txt", "same");
    write_file(notes / "a.txt", "mine");
    write_file(notes / "b.txt", "mine");
    write_file(notes / "b (legacy 2).txt", "also mine");

    const auto s = scan_ok(base);
    EXPECT_EQ(plan_of(s), (std::map<std::string, ImportStatus>{
                              {"Note.txt", ImportStatus::New},
                              {"a (legacy 2).txt", ImportStatus::Renamed},
                              {"b (legacy 3).txt", ImportStatus::Renamed},
                              {"deep/x.y.txt", ImportStatus::New},
                              {"note (legacy 2).txt", ImportStatus::Renamed},
                              {"same.txt", ImportStatus::AlreadyPresent},
                          }));
    // Created counts Note.txt and deep/x.y.txt, renamed the three numbered targets, skipped
    // same.txt. The folder "deep" does not exist in the notes folder beforehand, so the import has
    // to make it.
    const auto report = import(s);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.created, 2u);
    EXPECT_EQ(report.renamed, 3u);
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(read_file(notes / "a.txt"), "mine");
    EXPECT_EQ(read_file(notes / "a (legacy 2).txt"), "legacy a");
    EXPECT_EQ(read_file(notes / "b (legacy 3).txt"), "legacy b");
    EXPECT_EQ(read_file(notes / "note (legacy 2).txt"), "lower");
    EXPECT_EQ(read_file(notes / "deep/x.y.txt"), "x");

    // The same legacy folder a second time: everything is already there.
    const auto again = scan_ok(base);
    // The user's a.txt still differs from the legacy one, so comparing with that name alone would
    // plan "a (legacy 3).txt". The numbered copies from the first run must be compared too, or
    // each import would add another set.
    for (const auto& item : again.items) EXPECT_EQ(item.status, ImportStatus::AlreadyPresent) << item.target;
    EXPECT_EQ(import(again).skipped, again.items.size());
}

TEST_F(LegacyImport, LegacyStartNoteReplacesOnlyThePlaceholder) {
    write_file(base / "start.txt", "legacy to-do");
    struct Case {
        std::string current;
        std::string expect_target;
    };
    // The comparison with the placeholder ignores a byte order mark and the white space around the
    // text, but not letter case and not added words. In doubt the note counts as the user's and
    // the legacy one goes beside it.
    const Case cases[] = {
        {"\xEF\xBB\xBF  Welcome!\n", "start.txt"},
        {"Welcome!", "start.txt"},
        {"welcome!", "start (legacy 2).txt"},
        {"Welcome! and my list", "start (legacy 2).txt"},
    };
    for (const auto& c : cases) {
        // Without a clean folder the last case would find the "start (legacy 2).txt" of the case
        // before, with the same bytes, and have nothing to import.
        fs::remove_all(notes);
        write_file(notes / "start.txt", c.current);
        const auto s = scan_ok(base);
        ASSERT_EQ(s.items.size(), 1u);
        EXPECT_EQ(s.items[0].target.str(), c.expect_target) << c.current;
        const auto report = import(s);
        EXPECT_TRUE(report.errors.empty());
        EXPECT_EQ(read_file(notes / c.expect_target), "legacy to-do");
        if (c.expect_target != "start.txt") { EXPECT_EQ(read_file(notes / "start.txt"), c.current); }
    }
}

TEST_F(LegacyImport, NoteCreatedAfterTheScanStays) {
    write_file(notepad / "plan.txt", "legacy");
    const auto s = scan_ok(base);
    ASSERT_EQ(s.items.at(0).status, ImportStatus::New);
    // Both the planned name and the first number are taken behind the plan's back, so the import
    // has to count on to 3.
    write_file(notes / "plan.txt", "written meanwhile");
    write_file(notes / "plan (2).txt", "this too");
    const auto report = import(s);
    EXPECT_TRUE(report.errors.empty());
    // Counted as created, not renamed: the count follows the status in the plan, which was New,
    // even though the final name carries a number.
    EXPECT_EQ(report.created, 1u);
    EXPECT_EQ(read_file(notes / "plan.txt"), "written meanwhile");
    EXPECT_EQ(read_file(notes / "plan (2).txt"), "this too");
    EXPECT_EQ(read_file(notes / "plan (3).txt"), "legacy");
}

// The names in a folder of the notes folder, as they are on disk.
std::set<std::string> names_in(const fs::path& dir) {
    // Lists the entries instead of asking whether a name exists, since a file system that ignores
    // letter case would say yes to either spelling.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

TEST_F(LegacyImport, ANameThatDiffersOnlyInLetterCaseFromOneThereIsNotTaken) {
    write_file(notepad / "Notes.txt", "legacy notes");
    write_file(notepad / "Same.txt", "same bytes");
    write_file(notepad / "Work/TODO.txt", "legacy todo");
    write_file(notepad / "Late.txt", "legacy late");
    write_file(notes / "notes.txt", "mine");
    write_file(notes / "same.txt", "same bytes");
    write_file(notes / "Work/todo.txt", "my todo");
    write_file(notes / "Work/todo (legacy 2).txt", "also mine");

    const auto s = scan_ok(base);
    EXPECT_EQ(plan_of(s), (std::map<std::string, ImportStatus>{
                              {"Late.txt", ImportStatus::New},
                              {"Notes (legacy 2).txt", ImportStatus::Renamed},
                              {"Work/TODO (legacy 3).txt", ImportStatus::Renamed},
                              {"same.txt", ImportStatus::AlreadyPresent},
                          }));
    // A note of the same name in other letters appears after the scan.
    write_file(notes / "late.txt", "written meanwhile");

    // Late.txt was planned as New, but late.txt now stands in its way, so it must land in "Late
    // (2).txt". This holds on file systems where both spellings could exist side by side.
    const auto report = import(s);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.skipped, 1u);
    EXPECT_EQ(names_in(notes), (std::set<std::string>{"Late (2).txt", "Notes (legacy 2).txt", "Work", "late.txt",
                                                       "notes.txt", "same.txt"}));
    EXPECT_EQ(names_in(notes / "Work"),
              (std::set<std::string>{"TODO (legacy 3).txt", "todo (legacy 2).txt", "todo.txt"}));
    EXPECT_EQ(read_file(notes / "notes.txt"), "mine");
    EXPECT_EQ(read_file(notes / "Notes (legacy 2).txt"), "legacy notes");
    EXPECT_EQ(read_file(notes / "Late (2).txt"), "legacy late");
    EXPECT_EQ(read_file(notes / "Work/todo.txt"), "my todo");
    EXPECT_EQ(read_file(notes / "Work/TODO (legacy 3).txt"), "legacy todo");
}

TEST_F(LegacyImport, SkippedEntries) {
    write_file(notepad / ".git/config", "x");
    write_file(notepad / ".git/objects/ab", "x");
    write_file(notepad / "x.tmp", "x");
    write_file(notepad / "ok.txt", "ok");
    write_file(tmp / "elsewhere/secret.txt", "secret");
    fs::create_symlink(tmp / "elsewhere/secret.txt", notepad / "link.txt");
    fs::create_directory_symlink(tmp / "elsewhere", notepad / "linked");
    // The byte 0xFF cannot occur in UTF-8. The report shows it as the replacement character U+FFFD
    // and gives the full path, while the other skipped entries are named relative to the Notepad
    // folder.
    write_file(notepad / std::string("bad\xff.txt"), "x");
    const auto s = scan_ok(base);
    // A skipped folder is listed together with what lies below it, but a linked folder is listed
    // alone: the scan does not walk into it, so elsewhere/secret.txt is not mentioned.
    EXPECT_EQ(s.skipped, (std::vector<std::string>{".git", ".git/config", ".git/objects", ".git/objects/ab",
                                                   (notepad / "bad\xEF\xBF\xBD.txt").string(), "link.txt",
                                                   "linked", "x.tmp"}));
    EXPECT_EQ(plan_of(s), (std::map<std::string, ImportStatus>{{"ok.txt", ImportStatus::New}}));
}

// No legacy file is read through a symbolic link, even one put in place
// after the scan or one on a folder further up.
TEST_F(LegacyImport, ReadsNothingThroughASymlink) {
    write_file(tmp / "elsewhere/secret.txt", "secret");
    write_file(notepad / "a.txt", "a");
    write_file(notepad / "sub/b.txt", "b");
    const auto s = scan_ok(base);
    ASSERT_EQ(s.items.size(), 2u);
    fs::remove(notepad / "a.txt");
    fs::create_symlink(tmp / "elsewhere/secret.txt", notepad / "a.txt");
    fs::remove_all(notepad / "sub");
    fs::create_directory_symlink(tmp / "elsewhere", notepad / "sub");
    // Gives the linked folder a b.txt, so that sub/b.txt would open if the link were followed. The
    // error then has to come from refusing the link, not from a missing file.
    fs::rename(tmp / "elsewhere/secret.txt", tmp / "elsewhere/b.txt");
    const auto report = import(s);
    ASSERT_EQ(report.errors.size(), 2u);
    // Each error names the link it would not follow.
    EXPECT_TRUE(report.errors[0].starts_with((notepad / "a.txt").string() + ": opening a.txt: ")) << report.errors[0];
    // The message names the folder, not b.txt: the path is opened one element at a time, which is
    // how a link further up is noticed.
    EXPECT_TRUE(report.errors[1].starts_with((notepad / "sub/b.txt").string() + ": opening folder sub: "))
        << report.errors[1];
    EXPECT_EQ(report.created, 0u);
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    EXPECT_FALSE(fs::exists(notes / "sub/b.txt"));
}

TEST_F(LegacyImport, NotepadThatIsASymlinkIsNotUsed) {
    write_file(tmp / "elsewhere/a.txt", "a");
    fs::create_directories(base);
    fs::create_directory_symlink(tmp / "elsewhere", notepad);
    // There is no start.txt either, so with the link ignored nothing is left to import and the
    // scan fails.
    EXPECT_FALSE(scan(base, notes).ok());
}

TEST_F(LegacyImport, NothingIsWrittenThroughASymlinkInTheNotesFolder) {
    write_file(notepad / "sub/a.txt", "a");
    fs::create_directories(tmp / "outside");
    fs::create_directory_symlink(tmp / "outside", notes / "sub");
    const auto s = scan_ok(base);
    const auto report = import(s);
    // A folder that cannot be made does not end the import. The note below it is still tried and
    // reports its own error.
    EXPECT_EQ(report.errors.size(), 2u);  // the folder and the note
    EXPECT_TRUE(fs::is_empty(tmp / "outside"));
}

TEST_F(LegacyImport, UnreadableLegacyNoteIsAnErrorAndTheRestGoesOn) {
    write_file(notepad / "a.txt", "a");
    write_file(notepad / "b.txt", "b");
    const auto s = scan_ok(base);
    fs::remove(notepad / "a.txt");
    const auto report = import(s);
    ASSERT_EQ(report.errors.size(), 1u);
    // The file was there for the scan and is gone for the import, so the error carries the
    // system's text for ENOENT, after the full path and the step that failed.
    EXPECT_EQ(report.errors[0], (notepad / "a.txt").string() + ": opening a.txt: " + std::strerror(ENOENT));
    EXPECT_EQ(report.created, 1u);
    EXPECT_EQ(read_file(notes / "b.txt"), "b");
}

TEST_F(LegacyImport, SettingsFileMissingOrNotUtf8GivesNoConfig) {
    write_file(notepad / "a.txt", "a");
    // The settings are optional: without them the scan still succeeds and the notes can be
    // imported.
    EXPECT_FALSE(scan_ok(base).config.has_value());
    write_file(base / "Calvora.exe.config", "<add key=\"SEARCH\" value=\"\xff\" />");
    EXPECT_FALSE(scan_ok(base).config.has_value());
}

TEST_F(LegacyImport, WritesUnderTheIoLock) {
    write_file(notepad / "a.txt", "a");
    const auto s = scan_ok(base);
    // The test holds the lock before the thread starts, so apply cannot get past the point where
    // it needs it.
    std::unique_lock held(io_lock);
    ImportReport report;
    std::thread job([&] { report = apply(s, notes, io_lock); });
    // Gives the thread time to write if it ignored the lock. A slow thread start can only let the
    // check pass, never make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    // The lock must be released before join, or both threads would wait for each other. The report
    // may be read only after join, since the thread fills it.
    held.unlock();
    job.join();
    EXPECT_EQ(report.created, 1u);
    EXPECT_EQ(read_file(notes / "a.txt"), "a");
}

}  // namespace
}  // namespace velmora::legacy
