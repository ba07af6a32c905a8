// Restores onto a volume that runs short of space: the notes folder lives
// on a small tmpfs of its own, the archive and the safety backups outside.
#include "backup/restore.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backup/restore_space.hpp"
#include "small_volume.hpp"
#include "utils/hash.hpp"
#include "support/temp_dir.hpp"
#include "zip_fixture.hpp"

namespace velmora::backup {
namespace {

namespace fs = std::filesystem;
using test::write_file;

constexpr std::uint64_t kMiB = 1024 * 1024;

class RestoreOnSmallVolume : public ::testing::Test {
protected:
    test::TempDir tmp;
    fixture::SmallVolume volume{tmp / "volume", 48 * kMiB};
    fs::path notes = volume.root() / "notes";
    fs::path backups = tmp / "backups";
    fs::path archive = tmp / "in.zip";
    std::mutex io_lock;

    void SetUp() override {
        if (!volume.mounted()) GTEST_SKIP() << "no small volume for this test: " << volume.mount_error();
        fs::create_directories(notes);
        write_file(notes / "keep.txt", "kept as it is\n");
        write_file(notes / "change.txt", "the note before the restore\n");
        write_file(notes / "Work/plan.txt", "plan\n");
    }

    BackupPreview inspect() {
        auto preview = inspect_backup(archive, notes);
        if (!preview.ok()) throw std::runtime_error(preview.error().full());
        return *preview;
    }
};

// The notes folder as a short map: small files by their bytes, large ones
// by size and digest, so that a failure prints readably.
std::map<std::string, std::string> summary_of(const fs::path& root) {
    auto tree = fixture::tree_of(root);
    for (auto& [path, content] : tree) {
        if (content.size() > 64) content = fmt::format("<{} bytes, {}>", content.size(), utils::hash_bytes(content).sha256);
    }
    return tree;
}

// Three notes of 6 MiB each, a changed note and a new folder.
std::vector<fixture::Entry> six_mib_notes() {
    return {{"change.txt", "the note from the backup\n"},
            {"Work/", ""},
            {"Work/one.txt", std::string(6 * kMiB, 'a')},
            {"Later/two.txt", std::string(6 * kMiB, 'b')},
            {"Later/deeper/three.txt", std::string(6 * kMiB, 'c')}};
}

// Space that was there when the preview was made is gone when the restore
// runs: the restore fails and the notes folder is exactly as before.
TEST_F(RestoreOnSmallVolume, SpaceTakenAfterThePreviewLeavesTheNotesAsBefore) {
    fixture::make_zip(archive, six_mib_notes());
    const auto preview = inspect();
    const auto before = summary_of(notes);
    volume.fill("filler", volume.free_bytes() - 8 * kMiB);

    auto report = restore_backup(preview, notes, backups, true, io_lock);
    EXPECT_FALSE(report.ok());
    EXPECT_EQ(summary_of(notes), before);
}

// An archive of a few hundred kilobytes that expands to 64 MiB, on a 48 MiB
// volume: the preview measures the volume and refuses, naming what the
// restore needs and what is free; the restore itself refuses as well,
// before it makes its safety backup or writes anything.
TEST_F(RestoreOnSmallVolume, PreviewRefusesAnArchiveThatDoesNotFit) {
    std::vector<fixture::Entry> entries;
    for (int i = 0; i < 8; ++i) entries.push_back({"big/" + std::to_string(i) + ".txt", std::string(8 * kMiB, 'z')});
    fixture::make_zip(archive, entries);
    ASSERT_LT(fs::file_size(archive), kMiB);
    const auto preview = inspect();
    ASSERT_EQ(preview.total_size, 64 * kMiB);
    const std::uint64_t free = volume.free_bytes();

    const auto shortfall = space_shortfall(preview, false);
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(shortfall->needed, 64 * kMiB + 16 * kMiB);
    EXPECT_EQ(shortfall->free, free);

    const auto before = summary_of(notes);
    auto report = restore_backup(preview, notes, backups, false, io_lock);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().full(), "not enough free space to restore: 80.0 MB needed, " + human_size(free) + " free");
    EXPECT_TRUE(report.error().is(RestoreFailure::NoRoom));
    EXPECT_EQ(summary_of(notes), before);
    EXPECT_FALSE(fs::exists(backups));
}

// The safety backup lands on the same volume and takes the room the
// restore needed: the restore stops after it, writing nothing.
TEST_F(RestoreOnSmallVolume, SafetyBackupThatTakesTheRoomStopsTheRestore) {
    std::string noise(12 * kMiB, '\0');
    std::uint32_t x = 2024;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    write_file(notes / "noise.bin", noise);
    fixture::make_zip(archive, {{"new.txt", std::string(10 * kMiB, 'n')}});
    const auto preview = inspect();
    ASSERT_FALSE(space_shortfall(preview, false));
    const auto before = summary_of(notes);

    backups = volume.root() / "backups";
    auto report = restore_backup(preview, notes, backups, false, io_lock);
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.error().full().starts_with("not enough free space to restore: 26.0 MB needed, "))
        << report.error().full();
    EXPECT_TRUE(report.error().is(RestoreFailure::NoRoom));
    EXPECT_EQ(summary_of(notes), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
}

// Which files count against the free space: only those the restore would
// write, `Overwrite` ones only when overwriting; each takes whole blocks,
// and the margin is 16 MiB or 5 %, whichever is larger.
TEST(RestoreSpace, NeededSpaceCountsWhatWouldBeWritten) {
    const auto at = [](const char* p) { return *notes::paths::RelPath::parse(p); };
    const std::vector<RestoreItem> items = {{at("new-small.txt"), 1, RestoreKind::New},
                                            {at("new-empty.txt"), 0, RestoreKind::New},
                                            {at("new-two-blocks.txt"), 4097, RestoreKind::New},
                                            {at("changed.txt"), 10, RestoreKind::Overwrite},
                                            {at("same.txt"), 100 * kMiB, RestoreKind::Identical}};
    const std::uint64_t margin = 16 * kMiB;
    EXPECT_EQ(space_needed(items, false, 4096), 4 * 4096 + margin);
    EXPECT_EQ(space_needed(items, true, 4096), 5 * 4096 + margin);
    EXPECT_EQ(space_needed({items.back()}, true, 4096), 0u);
    const std::vector<RestoreItem> large = {{at("a.bin"), 512 * kMiB, RestoreKind::New},
                                            {at("b.bin"), 512 * kMiB, RestoreKind::New}};
    EXPECT_EQ(space_needed(large, false, 4096), 1024 * kMiB + 1024 * kMiB / 20);

    BackupPreview preview;
    preview.items = items;
    preview.space = {margin + 4 * 4096, 4096};
    EXPECT_FALSE(space_shortfall(preview, false));
    const auto shortfall = space_shortfall(preview, true);
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(shortfall->needed, margin + 5 * 4096);
    EXPECT_EQ(shortfall->free, margin + 4 * 4096);
}

TEST(RestoreSpace, HumanSizes) {
    const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 B"},           {1023, "1023 B"},
                                                           {1024, "1.0 KB"},     {1536, "1.5 KB"},
                                                           {kMiB, "1.0 MB"},     {80 * kMiB, "80.0 MB"},
                                                           {4ull << 30, "4.0 GB"}, {5000ull << 30, "5000.0 GB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

// The volume fills up while the restore writes (another program takes the
// space just before the n-th file): the restore fails, and undoes itself
// from its safety backup, so the notes folder is as before, byte for byte,
// with no file or folder more: a replaced note is back with its
// permission bits, the folders the restore made are gone.
TEST_F(RestoreOnSmallVolume, VolumeFullPartWayIsUndone) {
    ::chmod((notes / "change.txt").c_str(), 0600);
    write_file(notes / ".hidden-settings", "not in any backup\n");
    fixture::make_zip(archive, six_mib_notes());
    const auto preview = inspect();
    ASSERT_FALSE(space_shortfall(preview, true));
    const auto before = summary_of(notes);

    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        SCOPED_TRACE(fail_at);
        int seen = 0;
        restore_write_hook = [&](const notes::paths::RelPath&) -> Status {
            if (seen++ == fail_at) volume.fill("filler");
            return {};
        };
        auto report = restore_backup(preview, notes, backups, true, io_lock);
        restore_write_hook = nullptr;
        fs::remove(volume.root() / "filler");
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(report.error().message(), "restore undone, the notes folder is as it was");
        EXPECT_NE(report.error().full().find("No space left on device"), std::string::npos) << report.error().full();
        EXPECT_EQ(summary_of(notes), before);
        struct stat st {};
        ASSERT_EQ(::stat((notes / "change.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // With the space back, the same restore goes through.
    auto report = restore_backup(preview, notes, backups, true, io_lock);
    ASSERT_TRUE(report.ok()) << report.error().full();
    EXPECT_EQ(report->written, 4u);
    EXPECT_EQ(test::read_file(notes / "change.txt"), "the note from the backup\n");
}

}  // namespace
}  // namespace velmora::backup
