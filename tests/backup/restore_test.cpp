/*
 * These tests take an archive through inspection and then restore_backup, and compare the notes
 * folder before and after. A restore first makes a safety backup, then writes the files under the
 * shared I/O lock; if a write fails, it has to put everything back. Entries that turn out damaged
 * or blocked by a link are skipped with a message, while other failures make the whole restore
 * fail. To fail at a chosen file, a test sets the global restore_write_hook, which it must clear
 * again before its captured variables go away.
 */
#include "backup/restore.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "backup/create.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "zip_fixture.hpp"

namespace velmora::backup {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Only the notes folder is created up front. The backups folder is left for the restore to make,
// so that one test can block its path with a file.
class RestoreBackup : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path notes = tmp / "notes";
    fs::path backups = tmp / "backups";
    fs::path archive = tmp / "in.zip";
    std::mutex io_lock;
    void SetUp() override { fs::create_directories(notes); }

    // Reads whatever archive points to at the time of the call, so a test may assign another path
    // to it first.
    BackupPreview inspect() {
        auto preview = inspect_backup(archive, notes);
        if (!preview.ok()) throw std::runtime_error(preview.error().full());
        return *preview;
    }
    // Turns a failed restore into an exception, which fails the test. Tests that expect a failure
    // call restore_backup directly.
    RestoreReport restore(const BackupPreview& preview, bool overwrite) {
        auto report = restore_backup(preview, notes, backups, overwrite, io_lock);
        if (!report.ok()) throw std::runtime_error(report.error().full());
        return *report;
    }
};

// A backup of a notes folder with nested folders, CJK names and an empty
// folder restores into an empty notes folder as the same tree.
TEST_F(RestoreBackup, RoundTripIntoAnEmptyFolder) {
    const fs::path source = tmp / "source";
    fixture::make_sample_notes(source, tmp / "outside");
    auto made = create_backup(source, tmp / "made");
    ASSERT_TRUE(made.ok()) << made.error().full();
    archive = *made;

    const auto preview = inspect();
    EXPECT_TRUE(preview.skipped.empty());
    const auto report = restore(preview, false);
    // Counts files only; the folders of the sample are restored but not included.
    EXPECT_EQ(report.written, 4u);
    EXPECT_EQ(report.skipped, 0u);
    EXPECT_TRUE(report.messages.empty());
    // A safety backup is made even though the notes folder was empty.
    EXPECT_TRUE(fs::exists(report.safety_backup));

    auto expected = fixture::tree_of(source);
    // Removes what a backup leaves out, so the rest is exactly what must come back. The tree map
    // shows a link as "<link>", whatever its name.
    std::erase_if(expected, [](const auto& kv) {
        return kv.first.find(".git") != std::string::npos || kv.first == "~$notes.txt" || kv.first == "x.tmp" ||
               kv.first == ".hidden" || kv.second == "<link>";
    });
    EXPECT_EQ(fixture::tree_of(notes), expected);
}

TEST_F(RestoreBackup, UnchangedFolderWritesNothingButStillMakesASafetyBackup) {
    fixture::make_sample_notes(notes, tmp / "outside");
    auto made = create_backup(notes, tmp / "made");
    ASSERT_TRUE(made.ok());
    archive = *made;
    const auto preview = inspect();
    for (const auto& item : preview.items) EXPECT_EQ(item.kind, RestoreKind::Identical) << item.path;
    const auto before = fixture::tree_of(notes);
    // Overwriting is allowed here, and identical notes must still not be rewritten; all of them
    // count as skipped.
    const auto report = restore(preview, true);
    EXPECT_EQ(report.written, 0u);
    EXPECT_EQ(report.skipped, preview.items.size());
    EXPECT_EQ(fixture::tree_of(notes), before);
    EXPECT_EQ(report.safety_backup.parent_path(), backups);
    // The safety backup is a full one, not just a copy of the notes about to change.
    EXPECT_EQ(fixture::entries_of(report.safety_backup).size(), fixture::sample_entry_names().size());
}

TEST_F(RestoreBackup, OverwriteFlagDecidesChangedNotes) {
    for (bool overwrite : {false, true}) {
        write_file(notes / "a.txt", "changed since");
        write_file(notes / "keep.txt", "same");
        fixture::make_zip(archive, {{"a.txt", "from backup"}, {"keep.txt", "same"}});
        // Without overwriting, both files are skipped; with it, a.txt is written and only the
        // identical keep.txt is skipped.
        const auto report = restore(inspect(), overwrite);
        EXPECT_EQ(read_file(notes / "a.txt"), overwrite ? "from backup" : "changed since");
        EXPECT_EQ(report.written, overwrite ? 1u : 0u);
        EXPECT_EQ(report.skipped, overwrite ? 1u : 2u);
        // The safety backup holds the notes as they were before.
        TempDir check;
        // Unpacked into a fresh folder on each pass, so that nothing from the earlier pass can
        // stand in for a missing file.
        ASSERT_TRUE(platform::run_and_wait({"unzip", "-qq", report.safety_backup.string(), "-d", check.path().string()}).ok());
        EXPECT_EQ(read_file(check / "a.txt"), "changed since");
    }
}

TEST_F(RestoreBackup, NoteCreatedAfterInspectionStaysUnlessOverwriting) {
    for (bool overwrite : {false, true}) {
        fs::remove(notes / "new.txt");
        fixture::make_zip(archive, {{"new.txt", "from backup"}});
        const auto preview = inspect();
        ASSERT_EQ(preview.items.at(0).kind, RestoreKind::New);
        // The preview still says New, but the note now exists. The restore has to look at the disk
        // again and not rely on the recorded kind.
        write_file(notes / "new.txt", "written meanwhile");
        const auto report = restore(preview, overwrite);
        EXPECT_EQ(read_file(notes / "new.txt"), overwrite ? "from backup" : "written meanwhile");
        EXPECT_EQ(report.skipped, overwrite ? 0u : 1u);
    }
}

// Nothing is written or created through a symbolic link anywhere on the
// way, whether it is the target's parent or a folder further up.
TEST_F(RestoreBackup, NeverWritesThroughASymlink) {
    const fs::path outside = tmp / "outside";
    // "deep" already exists behind the link, so b.txt could be written there without creating
    // anything, while c/d.txt would first need a new folder. Both ways must be closed.
    fs::create_directories(outside / "deep");
    fs::create_directory_symlink(outside, notes / "linked");
    fs::create_directories(notes / "real");
    fs::create_directory_symlink(outside, notes / "real/up");
    fixture::make_zip(archive, {{"linked/new-folder/"},
                                {"linked/a.txt", "x"},
                                {"real/up/deep/b.txt", "x"},
                                {"real/up/deep/c/d.txt", "x"},
                                {"real/fine.txt", "ok"}});
    const auto report = restore(inspect(), true);
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(report.skipped, 3u);
    // One more message than skipped files: the refused folder entry "linked/new-folder/" gets a
    // message but is not counted as a skipped file.
    EXPECT_EQ(report.messages.size(), 4u);
    EXPECT_EQ(read_file(notes / "real/fine.txt"), "ok");
    // Still only the folder made above, so nothing was created behind the links either.
    EXPECT_EQ(fixture::tree_of(outside), (std::map<std::string, std::string>{{"deep", "<dir>"}}));
}

TEST_F(RestoreBackup, UnsafeAndDamagedEntriesAreNeverWritten) {
    fixture::make_zip(archive, {{"../escape.txt", "x"},
                                {"/tmp/abs.txt", "x"},
                                {"link", "/etc", 0120777},
                                {".git/config", "x"},
                                {"good.txt", "good"},
                                {"bad.txt", std::string(500, 'b')}});
    fixture::patch_entry(archive, "bad.txt", 0x12345678, std::nullopt);
    const auto report = restore(inspect(), true);
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(fixture::tree_of(notes), (std::map<std::string, std::string>{{"good.txt", "good"}}));
    // Seen from the notes folder, "../escape.txt" would land directly in the temporary folder.
    EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
}

// The archive changed between inspection and restore: an entry that now
// fails its check is skipped with a message, never written truncated.
TEST_F(RestoreBackup, EntryDamagedAfterInspectionIsSkippedWithAMessage) {
    fixture::make_zip(archive, {{"a.txt", std::string(4000, 'a')}, {"b.txt", "b"}});
    const auto preview = inspect();
    ASSERT_EQ(preview.items.size(), 2u);
    // The entry now claims 100 bytes but inflates to 4000. The preview was made earlier and still
    // lists it, so the restore must check the data again while it reads.
    fixture::patch_entry(archive, "a.txt", std::nullopt, 100);
    const auto report = restore(preview, false);
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    EXPECT_EQ(read_file(notes / "b.txt"), "b");
    // One bad entry does not fail the restore; the others are still written.
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(report.skipped, 1u);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_TRUE(report.messages[0].starts_with("a.txt: ")) << report.messages[0];
}

TEST_F(RestoreBackup, FileEntryOverAFolder) {
    fs::create_directories(notes / "dir.txt");
    fixture::make_zip(archive, {{"dir.txt", "x"}});
    const auto preview = inspect();
    // The folder occupies the name, so without overwriting the entry is skipped like an existing
    // note.
    EXPECT_EQ(restore(preview, false).skipped, 1u);
    // With overwriting, the same obstacle is an error for the whole restore, because a folder is
    // not replaced by a file.
    EXPECT_FALSE(restore_backup(preview, notes, backups, true, io_lock).ok());
    EXPECT_TRUE(fs::is_directory(notes / "dir.txt"));
}

TEST_F(RestoreBackup, MissingFoldersAreCreatedWithoutFolderEntries) {
    fixture::make_zip(archive, {{"a/b/c.txt", "c"}, {"x/"}});
    const auto report = restore(inspect(), false);
    // The folders "a", "a/b" and "x" are created but not counted. The first two have no entry of
    // their own and come from the path of the file.
    EXPECT_EQ(report.written, 1u);
    EXPECT_EQ(read_file(notes / "a/b/c.txt"), "c");
    EXPECT_TRUE(fs::is_directory(notes / "x"));
}

TEST_F(RestoreBackup, FailedSafetyBackupRestoresNothing) {
    fixture::make_zip(archive, {{"a.txt", "a"}});
    const auto preview = inspect();
    // With a file in this place, the safety backup cannot be made. The restore must stop there,
    // since it would have nothing to undo from.
    write_file(backups, "a file where the backups folder should be");
    auto report = restore_backup(preview, notes, backups, true, io_lock);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().message(), "creating safety backup");
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
}

// A restore that fails at any one file puts back everything it did before:
// replaced notes come back from the safety backup, added notes and the
// folders it created go, and what no backup holds (hidden files, links)
// is put back as it was.
TEST_F(RestoreBackup, FailurePartWayIsUndone) {
    write_file(notes / "a.txt", "mine");
    fs::create_symlink("a.txt", notes / "alias.txt");
    write_file(notes / "Work/list.txt", "my list");
    write_file(notes / ".hidden", "h");
    // The target is never created in this test, so the link dangles and has to survive as a link,
    // not through what it points to.
    fs::create_directory_symlink(tmp / "outside", notes / "outside");
    fixture::make_zip(archive, {{"Empty/"},
                                {"a.txt", "theirs"},
                                {"alias.txt", "a note where the link was"},
                                {"New/deep/n.txt", "n"},
                                {"Work/list.txt", "their list"},
                                {"Work/new.txt", "w"}});
    const auto preview = inspect();
    // Taken once and compared after every round, so leftovers of one undo would show up in the
    // next.
    const auto before = fixture::tree_of(notes);
    // The archive holds five files, so 0 to 4 makes each of them fail once: at 0 nothing has been
    // written yet, at 4 the other four have.
    for (int fail_at = 0; fail_at < 5; ++fail_at) {
        SCOPED_TRACE(fail_at);
        int seen = 0;
        restore_write_hook = [&](const notes::paths::RelPath&) -> Status {
            // seen counts the calls of the hook in this round, and the comparison uses its value
            // before the increment, so the first file is number 0.
            if (seen++ == fail_at) return Error("injected failure");
            return {};
        };
        auto report = restore_backup(preview, notes, backups, true, io_lock);
        // The hook is global and holds references to this round's variables; left in place, it
        // would be called with them gone.
        restore_write_hook = nullptr;
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().full(), "restore undone, the notes folder is as it was: injected failure");
        EXPECT_EQ(fixture::tree_of(notes), before);
        // The tree map shows only that a link is there, so its target is checked separately.
        EXPECT_EQ(fs::read_symlink(notes / "alias.txt"), "a.txt");
    }
    // Without a failure every file is written.
    const auto report = restore(preview, true);
    EXPECT_EQ(report.written, 5u);
}

// A file entry over a folder fails the restore after other notes were
// written; they are taken back too.
TEST_F(RestoreBackup, FailingWriteOverAFolderTakesBackWhatWasWritten) {
    write_file(notes / "a.txt", "mine");
    fs::create_directories(notes / "dir.txt");
    // The entry that cannot be written comes last, after one replaced note and one new note in a
    // new folder, so the undo has both kinds to take back.
    fixture::make_zip(archive, {{"a.txt", "theirs"}, {"b/new.txt", "new"}, {"dir.txt", "x"}});
    const auto preview = inspect();
    const auto before = fixture::tree_of(notes);
    auto report = restore_backup(preview, notes, backups, true, io_lock);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().message(), "restore undone, the notes folder is as it was");
    EXPECT_EQ(fixture::tree_of(notes), before);
}

// Archives made by Info-ZIP and by Python restore here.
TEST_F(RestoreBackup, ArchivesOfOtherToolsRestore) {
    const fs::path source = tmp / "source";
    fixture::make_sample_notes(source, tmp / "outside");
    // Both tools follow links and would store the files behind them as ordinary notes, which the
    // expected tree does not have.
    fs::remove(source / "outside");
    fs::remove(source / "link.txt");
    // Folders get entries of their own, so empty ones are archived as well.
    const char* python_zip = R"(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk(src):
        for name in sorted(dirs) + sorted(files):
            path = os.path.join(root, name)
            z.write(path, os.path.relpath(path, src))
)";
    // Changes into the source folder first so that zip stores relative names, and passes on zip's
    // exit status.
    const char* info_zip = "import os, subprocess, sys; os.chdir(sys.argv[1]); "
                           "sys.exit(subprocess.call(['zip', '-qr', sys.argv[2], '.']))";
    for (const char* script : {python_zip, info_zip}) {
        // Emptied for each tool, so that files restored from the first archive cannot hide gaps in
        // the second.
        fs::remove_all(notes);
        fs::create_directories(notes);
        archive = tmp / "other.zip";
        // zip adds to an archive that already exists, so the Python one has to go first.
        fs::remove(archive);
        ASSERT_TRUE(platform::run_and_wait({"python3", "-c", script, source.string(), archive.string()}).ok());
        const auto preview = inspect();
        // The ignored names the other tools archived are left out.
        EXPECT_EQ(preview.skipped.size(), 5u) << script;
        restore(preview, false);
        auto expected = fixture::tree_of(source);
        std::erase_if(expected, [](const auto& kv) {
            return kv.first.find(".git") != std::string::npos || kv.first == "~$notes.txt" ||
                   kv.first == "x.tmp" || kv.first == ".hidden";
        });
        EXPECT_EQ(fixture::tree_of(notes), expected) << script;
    }
}

// Each file is written while the shared I/O lock is held.
TEST_F(RestoreBackup, WritesUnderTheIoLock) {
    fixture::make_zip(archive, {{"a.txt", "a"}});
    const auto preview = inspect();
    // Taken before the thread starts, so the restore cannot write a note until the test lets go.
    std::unique_lock held(io_lock);
    Result<RestoreReport> result = Error("not run");
    // The loop below waits for something to appear in the backups folder while the lock is held,
    // so the safety backup must not need the lock.
    std::thread job([&] { result = restore_backup(preview, notes, backups, false, io_lock); });
    while (!fs::exists(backups) || fs::is_empty(backups)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Gives the restore time to reach its first write, where it should now be waiting for the
    // lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    // Has to come before the join: the job waits for this lock, and joining first would block both
    // threads for good. result is read only after the join, when the job no longer touches it.
    held.unlock();
    job.join();
    ASSERT_TRUE(result.ok()) << result.error().full();
    EXPECT_EQ(read_file(notes / "a.txt"), "a");
}

}  // namespace
}  // namespace velmora::backup
