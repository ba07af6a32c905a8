/*
 * These tests pack a notes folder into a ZIP and check the entry names and order, the fixed
 * metadata, how a free archive name is chosen, and what remains on disk after a failure. The
 * fixture supplies only paths, so each test builds the notes folder it needs, calls create_backup,
 * or create_backup_stamped for a fixed time, and reads the archive back with the zip fixture or
 * with unzip and python3, which must be installed. The ZipWriter tests at the end skip that layer:
 * they own the file descriptor, add files, change the disk, and expect finish to report it.
 */
#include "backup/create.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "backup/zip_writer.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "zip_fixture.hpp"

namespace velmora::backup {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The names are not sorted, so comparing them with a list checks the order of the entries too.
std::vector<std::string> names_of(const fs::path& archive) {
    std::vector<std::string> names;
    for (const auto& e : fixture::entries_of(archive)) names.push_back(e.name);
    return names;
}

// Sorted because directory_iterator gives no fixed order. It throws when the folder does not
// exist, so a caller also proves that the folder is there.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a restore of the sample must give back: the sample without its
// hidden, temporary and linked entries.
std::map<std::string, std::string> kept_part_of_sample(const fs::path& notes) {
    auto tree = fixture::tree_of(notes);
    std::map<std::string, std::string> kept;
    for (const auto& name : fixture::sample_entry_names()) {
        // The archive marks a folder with a trailing slash and the tree map does not, so "sub/" is
        // looked up as "sub".
        std::string rel = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
        // at() throws for a name that is not on disk, so a list and a sample that disagree fail
        // here instead of comparing as empty.
        kept[rel] = tree.at(rel);
    }
    return kept;
}

// Creates nothing: one test needs the notes folder to be absent, and the backups path lies two
// levels deep so that its missing parent has to be made as well. tmp comes first because the other
// paths are initialized from it.
class CreateBackup : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path notes = tmp / "notes";
    fs::path backups = tmp / "data/backups";
    fs::path outside = tmp / "outside";
};

TEST_F(CreateBackup, ArchivesTheFolderInWalkOrderLeavingOutIgnoredAndLinks) {
    fixture::make_sample_notes(notes, outside);
    auto archive = create_backup(notes, backups);
    ASSERT_TRUE(archive.ok()) << archive.error().full();
    EXPECT_EQ(archive->parent_path(), backups);
    // The backups folder starts out empty, so the plain name without a counter is expected.
    EXPECT_TRUE(std::regex_match(archive->filename().string(), std::regex(R"(notes_\d{8}_\d{6}\.zip)")))
        << *archive;
    // The exact listing also rules out a ".partial" file next to the archive.
    EXPECT_EQ(files_in(backups), std::vector<std::string>{archive->filename().string()});

    EXPECT_EQ(names_of(*archive), fixture::sample_entry_names());
    for (const auto& e : fixture::entries_of(*archive)) {
        // The octal values include the file type: 040000 for a folder and 0100000 for a regular
        // file, plus the permission bits 755 or 644.
        EXPECT_EQ(e.unix_mode, e.is_folder() ? 040755u : 0100644u) << e.name;
    }
}

// Info-ZIP and Python read our archives, with the fixed date, the modes and
// the methods, and extract the same tree.
TEST_F(CreateBackup, OpensWithUnzipAndPython) {
    fixture::make_sample_notes(notes, outside);
    auto archive = create_backup(notes, backups);
    ASSERT_TRUE(archive.ok()) << archive.error().full();

    ASSERT_TRUE(platform::run_and_wait({"unzip", "-tqq", archive->string()}).ok());
    ASSERT_TRUE(platform::run_and_wait({"unzip", "-qq", archive->string(), "-d", (tmp / "by_unzip").string()}).ok());
    EXPECT_EQ(fixture::tree_of(tmp / "by_unzip"), kept_part_of_sample(notes));

    // ZIP keeps the Unix mode in the upper 16 bits of external_attr. A failed assert ends Python
    // with a non-zero status, which is how a mismatch gets back to the test.
    const char* script = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    assert i.date_time == (1980, 1, 1, 0, 0, 0), i
    mode = i.external_attr >> 16
    if i.is_dir():
        assert mode == 0o40755 and i.compress_type == zipfile.ZIP_STORED, i
    else:
        assert mode == 0o100644 and i.compress_type == zipfile.ZIP_DEFLATED, i
z.extractall(sys.argv[2])
)";
    ASSERT_TRUE(
        platform::run_and_wait({"python3", "-c", script, archive->string(), (tmp / "by_python").string()}).ok());
    EXPECT_EQ(fixture::tree_of(tmp / "by_python"), kept_part_of_sample(notes));
}

TEST_F(CreateBackup, EmptyNotesFolderGivesAnEmptyArchive) {
    fs::create_directories(notes);
    auto archive = create_backup(notes, backups);
    ASSERT_TRUE(archive.ok()) << archive.error().full();
    EXPECT_TRUE(names_of(*archive).empty());
    EXPECT_TRUE(platform::run_and_wait(
                    {"python3", "-c", "import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).namelist() == []",
                     archive->string()})
                    .ok());
}

TEST_F(CreateBackup, SameSecondTakesTheNextFreeName) {
    write_file(notes / "a.txt", "a");
    // One stamp for all three calls forces the clash, which the real clock would produce only by
    // chance. The first archive gets the bare name and the counter starts at 2.
    const std::string stamp = "20250314_093005";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        auto archive = create_backup_stamped(notes, backups, stamp);
        ASSERT_TRUE(archive.ok()) << archive.error().full();
        names.push_back(archive->filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"notes_20250314_093005.zip", "notes_20250314_093005_2.zip",
                                               "notes_20250314_093005_3.zip"}));
}

// A leftover ".partial" file (of a backup that failed or is still being
// written) is never written into or replaced: the next name is taken.
TEST_F(CreateBackup, ExistingPartialFileIsLeftAlone) {
    write_file(notes / "a.txt", "a");
    // Only the ".partial" name is taken, not the final ".zip", and that alone must be enough to
    // move on to "_2".
    write_file(backups / "notes_20250314_093005.zip.partial", "someone else's");
    auto archive = create_backup_stamped(notes, backups, "20250314_093005");
    ASSERT_TRUE(archive.ok()) << archive.error().full();
    EXPECT_EQ(archive->filename(), "notes_20250314_093005_2.zip");
    EXPECT_EQ(test::read_file(backups / "notes_20250314_093005.zip.partial"), "someone else's");
    EXPECT_EQ(names_of(*archive), std::vector<std::string>{"a.txt"});
}

TEST_F(CreateBackup, ConcurrentBackupsInOneSecondKeepApart) {
    for (int i = 0; i < 50; ++i) write_file(notes / ("n" + std::to_string(i) + ".txt"), std::string(5000, 'x'));
    // Filled with errors up front, so a slot that was never assigned counts as a failure. Each
    // thread writes only its own element, so no lock is needed.
    std::vector<Result<fs::path>> results(4, Error("not run"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest is
        // captured by reference and outlives them thanks to the join below.
        threads.emplace_back([&, t] { results[t] = create_backup_stamped(notes, backups, "20250314_093005"); });
    }
    for (auto& th : threads) th.join();
    std::set<fs::path> paths;
    for (const auto& r : results) {
        ASSERT_TRUE(r.ok()) << r.error().full();
        paths.insert(*r);
        EXPECT_EQ(names_of(*r).size(), 50u);
        EXPECT_TRUE(platform::run_and_wait({"unzip", "-tqq", r->string()}).ok());
    }
    // The set drops duplicates, so four paths mean that no two backups shared a name.
    EXPECT_EQ(paths.size(), 4u);
    EXPECT_EQ(files_in(backups).size(), 4u);  // no .partial left
}

TEST_F(CreateBackup, MissingNotesFolderFailsAndLeavesNothing) {
    auto archive = create_backup(notes, backups);
    ASSERT_FALSE(archive.ok());
    EXPECT_NE(archive.error().full().find("No such file"), std::string::npos) << archive.error().full();
    // Listing the folder would throw if it were missing, so a failed backup is expected to leave
    // the backups folder there but empty.
    EXPECT_TRUE(files_in(backups).empty());
}

TEST_F(CreateBackup, BackupsFolderThatIsAFileFails) {
    write_file(notes / "a.txt", "a");
    // A file where the parent "data" should be makes it impossible to create "data/backups".
    write_file(tmp / "data", "not a folder");
    auto archive = create_backup(notes, backups);
    EXPECT_FALSE(archive.ok());
}

// Files are opened when the archive is finished; one that vanished since it
// was listed fails the archive, naming it.
TEST(ZipWriter, FileThatVanishedFailsTheArchive) {
    TempDir tmp;
    write_file(tmp / "a.txt", "a");
    write_file(tmp / "b.txt", "b");
    const int fd = ::open((tmp / "out.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    auto writer = ZipWriter::create(fd);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->add_file("a.txt", tmp / "a.txt", 1).ok());
    ASSERT_TRUE((*writer)->add_file("b.txt", tmp / "b.txt", 1).ok());
    // Removed only after add_file has succeeded, so the error has to come from finish.
    fs::remove(tmp / "b.txt");
    auto finished = (*writer)->finish();
    ::close(fd);
    ASSERT_FALSE(finished.ok());
    EXPECT_NE(finished.error().full().find("b.txt"), std::string::npos) << finished.error().full();
}

// A file swapped for a symbolic link after listing is not read through it.
TEST(ZipWriter, DoesNotReadThroughASymlink) {
    TempDir tmp;
    write_file(tmp / "secret.txt", "secret");
    write_file(tmp / "a.txt", "a");
    const int fd = ::open((tmp / "out.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    auto writer = ZipWriter::create(fd);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->add_file("a.txt", tmp / "a.txt", 1).ok());
    fs::remove(tmp / "a.txt");
    // The link target exists and is readable, so following the link would succeed; finish fails
    // only if the link itself is refused.
    fs::create_symlink(tmp / "secret.txt", tmp / "a.txt");
    EXPECT_FALSE((*writer)->finish().ok());
    ::close(fd);
}

}  // namespace
}  // namespace velmora::backup
