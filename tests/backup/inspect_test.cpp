/*
 * These tests check how an archive is sorted into a preview: files to restore, each with a kind
 * found by comparing it with the notes folder, folders, and entries left out. Most build a ZIP,
 * sometimes falsify its recorded checksum or size, and pass it through the fixture's inspect
 * helper. Where the inspection as a whole must fail, they call inspect_backup directly, since the
 * helper throws. The last two tests need no archive and check the name filter and the lookup of
 * kinds by path.
 */
#include "backup/inspect.hpp"

#include <gtest/gtest.h>

#include "backup/create.hpp"
#include "backup/entry_filter.hpp"
#include "support/temp_dir.hpp"
#include "zip_fixture.hpp"

namespace velmora::backup {
namespace {

namespace fs = std::filesystem;
using fixture::Entry;
using test::TempDir;
using test::write_file;

class InspectBackup : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path notes = tmp / "notes";
    fs::path archive = tmp / "in.zip";
    void SetUp() override { fs::create_directories(notes); }

    // Throws because gtest's ASSERT macros work only in functions that return void; the exception
    // still fails the test and carries the error text.
    BackupPreview inspect() {
        auto preview = inspect_backup(archive, notes);
        if (!preview.ok()) throw std::runtime_error(preview.error().full());
        return *preview;
    }
};

std::vector<std::string> paths_of(const BackupPreview& p) {
    std::vector<std::string> out;
    for (const auto& i : p.items) out.push_back(i.path.str());
    return out;
}

TEST_F(InspectBackup, ClassifiesAgainstTheNotesFolder) {
    write_file(notes / "same.txt", "same");
    write_file(notes / "changed.txt", "old");
    fs::create_directories(notes / "dir.txt");  // a folder where the archive has a file
    fixture::make_zip(archive, {{"sub/"}, {"same.txt", "same"}, {"changed.txt", "new"}, {"fresh.txt", "f"},
                                {"dir.txt", "x"}, {"sub/deep.txt", "1234567"}});
    const auto p = inspect();
    EXPECT_EQ(p.archive, archive);
    // Items keep the order of the archive, which the indexes below rely on. "sub/" is missing here
    // because folder entries are listed apart.
    ASSERT_EQ(paths_of(p), (std::vector<std::string>{"same.txt", "changed.txt", "fresh.txt", "dir.txt", "sub/deep.txt"}));
    EXPECT_EQ(p.items[0].kind, RestoreKind::Identical);
    // "old" and "new" have the same length, so only a comparison of the contents can tell them
    // apart.
    EXPECT_EQ(p.items[1].kind, RestoreKind::Overwrite);
    EXPECT_EQ(p.items[2].kind, RestoreKind::New);
    // A folder in the place of a file counts as New, not Overwrite; there is no note to compare
    // with.
    EXPECT_EQ(p.items[3].kind, RestoreKind::New);
    EXPECT_EQ(p.items[4].kind, RestoreKind::New);
    EXPECT_EQ(p.items[4].size, 7u);
    // The identical file counts too: 4 + 3 + 1 + 1 + 7 = 16 bytes.
    EXPECT_EQ(p.total_size, 4u + 3 + 1 + 1 + 7);
    ASSERT_EQ(p.folders.size(), 1u);
    EXPECT_EQ(p.folders[0].str(), "sub");
    EXPECT_TRUE(p.skipped.empty());
}

TEST_F(InspectBackup, UnsafeEntriesAreListedAsSkipped) {
    // Each name is refused on its own form, even "a/../b.txt", which would resolve to a place
    // inside the notes folder. Mode 0120777 marks link.txt as a symbolic link whose content is its
    // target.
    fixture::make_zip(archive, {{"../x.txt", "x"},
                                {"/etc/hosts", "x"},
                                {".git/config", "x"},
                                {"notes/~$a.txt", "x"},
                                {"a/../b.txt", "x"},
                                {"..\\evil.txt", "x"},
                                {"C:evil.txt", "x"},
                                {"./", ""},
                                {"link.txt", "/etc/passwd", 0120777},
                                {"ok.txt", "fine"}});
    const auto p = inspect();
    // Refused names appear exactly as stored, in archive order, with no reason added.
    EXPECT_EQ(p.skipped, (std::vector<std::string>{"../x.txt", "/etc/hosts", ".git/config", "notes/~$a.txt",
                                                   "a/../b.txt", "..\\evil.txt", "C:evil.txt", "./", "link.txt"}));
    EXPECT_EQ(paths_of(p), std::vector<std::string>{"ok.txt"});
}

TEST_F(InspectBackup, EntryOverTheSizeLimitIsLeftOut) {
    fixture::make_zip(archive, {{"big.txt", "small really", std::nullopt, false}, {"ok.txt", "ok"}});
    // Only the recorded size is raised and the content stays tiny, so the limit must act on what
    // the archive claims. The limit plus one has to fit in 32 bits, or the cast would wrap to a
    // small number.
    fixture::patch_entry(archive, "big.txt", std::nullopt, static_cast<std::uint32_t>(kMaxEntryBytes + 1));
    const auto p = inspect();
    EXPECT_EQ(p.skipped, std::vector<std::string>{"big.txt (too large)"});
    EXPECT_EQ(paths_of(p), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(p.total_size, 2u);
}

TEST_F(InspectBackup, DamagedEntriesAreLeftOutWithTheReason) {
    fixture::make_zip(archive, {{"crc.txt", std::string(1000, 'c')},
                                {"long.txt", std::string(1000, 'l')},
                                {"short.txt", "short", std::nullopt, false},
                                {"ok.txt", "ok"}});
    fixture::patch_entry(archive, "crc.txt", 0xdeadbeef, std::nullopt);
    fixture::patch_entry(archive, "long.txt", std::nullopt, 10);  // inflates to more than recorded
    // The entry holds 5 bytes but now claims 3, so this size mismatch is caught as well.
    fixture::patch_entry(archive, "short.txt", std::nullopt, 3);
    const auto p = inspect();
    ASSERT_EQ(p.skipped.size(), 3u);
    EXPECT_TRUE(p.skipped[0].starts_with("crc.txt (damaged: ")) << p.skipped[0];
    EXPECT_NE(p.skipped[0].find("CRC"), std::string::npos) << p.skipped[0];
    EXPECT_TRUE(p.skipped[1].starts_with("long.txt (damaged: ")) << p.skipped[1];
    EXPECT_TRUE(p.skipped[2].starts_with("short.txt (damaged: ")) << p.skipped[2];
    EXPECT_EQ(paths_of(p), std::vector<std::string>{"ok.txt"});
    // Damaged entries add nothing to the total; the 2 bytes are those of "ok".
    EXPECT_EQ(p.total_size, 2u);
}

TEST_F(InspectBackup, EntryCountLimit) {
    std::vector<std::string> names;
    // Exactly kMaxEntries entries must still pass; one more, added below, must be refused.
    for (std::uint64_t i = 0; i < kMaxEntries; ++i) names.push_back("d" + std::to_string(i) + "/");
    fixture::make_empty_entries_zip(archive, names);
    EXPECT_EQ(inspect().folders.size(), kMaxEntries);

    names.push_back("one-more/");
    fixture::make_empty_entries_zip(archive, names);
    auto preview = inspect_backup(archive, notes);
    ASSERT_FALSE(preview.ok());
    // Fixes the limit at 200000 and shows that one entry too many fails the whole inspection
    // instead of cutting the list short.
    EXPECT_EQ(preview.error().full(), "backup has too many entries (200001)");
}

TEST_F(InspectBackup, NotAZipOrMissing) {
    write_file(archive, "this is not a zip archive at all");
    auto preview = inspect_backup(archive, notes);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().message(), "not a valid ZIP file");

    preview = inspect_backup(tmp / "missing.zip", notes);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().message(), "opening " + (tmp / "missing.zip").string());
}

// Nothing below the notes folder is compared through a symbolic link.
TEST_F(InspectBackup, TargetBelowASymlinkIsNotCompared) {
    // The file behind the link has the same content as the entry, so looking through the link
    // would give Identical instead of New.
    write_file(tmp / "outside/a.txt", "same");
    fs::create_directory_symlink(tmp / "outside", notes / "linked");
    fixture::make_zip(archive, {{"linked/a.txt", "same"}});
    const auto p = inspect();
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0].kind, RestoreKind::New);
}

TEST(EntryFilter, IgnoredSegments) {
    EXPECT_TRUE(has_ignored_segment(".git/config"));
    EXPECT_TRUE(has_ignored_segment("a/desktop.ini"));
    // One ignored segment is enough, even a folder in the middle of the path.
    EXPECT_TRUE(has_ignored_segment("a/b.tmp/c.txt"));
    EXPECT_FALSE(has_ignored_segment("a/b/c.txt"));
    EXPECT_FALSE(has_ignored_segment("日記/a.txt"));
}

TEST(KindsByPath, LaterItemWins) {
    using notes::paths::RelPath;
    const std::vector<RestoreItem> items = {{*RelPath::parse("a.txt"), 1, RestoreKind::Identical},
                                            {*RelPath::parse("A.txt"), 1, RestoreKind::New},
                                            {*RelPath::parse("a.txt"), 1, RestoreKind::Overwrite}};
    const auto kinds = kinds_by_path(items);
    // Three items give two keys: the repeated "a.txt" collapses into its last kind, while "A.txt"
    // stays separate because case matters.
    EXPECT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds.at("a.txt"), RestoreKind::Overwrite);
    EXPECT_EQ(kinds.at("A.txt"), RestoreKind::New);
}

}  // namespace
}  // namespace velmora::backup
