// Mount points inside the notes folder: found by a device that differs
// from the parent's, and held back (unknown, one notice) while the disk is
// away.
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "support/temp_dir.hpp"
#include "sync/engine/mount_points.hpp"

namespace velmora::sync::engine {
namespace {

namespace fs = std::filesystem;
using notes::paths::RelPath;

// Checks how folders on other disks are found and held back, without mounting anything. SetUp
// builds a small tree and installs an override that shifts the device number of two folders, which
// makes device boundaries appear there. Each snapshot test scans afresh, then either looks for the
// boundaries or holds one folder back, which edits the snapshot in place. The override is global,
// so it must be cleared after each test.
struct MountPoints : ::testing::Test {
    test::TempDir tmp;
    fs::path notes = tmp / "notes";

    void SetUp() override {
        test::write_file(notes / "a.txt", "a");
        test::write_file(notes / "Disk/plan.txt", "plan");
        test::write_file(notes / "Disk/Sub/deep.txt", "deep");
        test::write_file(notes / "Work/Usb/x.txt", "x");
        // "Disk" and "Work/Usb" with all below them on disks of their own.
        const fs::path disk = notes / "Disk", usb = notes / "Work/Usb";
        // The paths are captured by value because the override is called long after SetUp has
        // returned.
        platform::identity_override = [disk, usb](const fs::path& p, std::optional<platform::FileIdentity> id) {
            // The added slash keeps a sibling such as "Disk2" from counting as being under "Disk".
            auto under = [&](const fs::path& root) { return p == root || p.string().starts_with(root.string() + "/"); };
            // The shifts differ, so with device 5 for the notes folder Disk becomes 16 and
            // Work/Usb 27. A missing identity passes through unchanged.
            if (id && under(disk)) id->device += 11;
            if (id && under(usb)) id->device += 22;
            return id;
        };
    }
    void TearDown() override { platform::identity_override = nullptr; }

    local_scan::LocalSnapshot scan() {
        auto snap = local_scan::scan(notes, {}, 1 << 20);
        EXPECT_TRUE(snap) << (snap ? "" : snap.error().full());
        return snap ? std::move(*snap) : local_scan::LocalSnapshot{};
    }
};

TEST_F(MountPoints, FoldersOnAnotherDeviceThanTheirParentAreFound) {
    // Disk/Sub is not listed, because it is shifted like its parent Disk and so shows no boundary.
    const auto found = find_mount_points(notes, scan());
    EXPECT_EQ(found, (std::vector<RelPath>{*RelPath::parse("Disk"), *RelPath::parse("Work/Usb")}));
    // The same tree gives nothing once the shift is gone, so the device decides and not the names.
    platform::identity_override = nullptr;
    EXPECT_TRUE(find_mount_points(notes, scan()).empty());
}

TEST_F(MountPoints, AHeldFolderStaysUnknownWithNothingBelowItAndOneNotice) {
    auto snap = scan();
    const RelPath disk = *RelPath::parse("Disk");
    hold_unmounted(snap, disk);
    ASSERT_NE(snap.get(disk), nullptr);
    EXPECT_TRUE(snap.get(disk)->is_folder);
    for (const char* below : {"Disk/plan.txt", "Disk/Sub", "Disk/Sub/deep.txt"})
        EXPECT_EQ(snap.get(*RelPath::parse(below)), nullptr) << below;
    for (const auto& [path, hash] : local_scan::cache_rows(snap)) EXPECT_FALSE(path.starts_with("Disk/")) << path;
    EXPECT_NE(snap.get(*RelPath::parse("a.txt")), nullptr);
    EXPECT_NE(snap.get(*RelPath::parse("Work/Usb/x.txt")), nullptr);
    EXPECT_TRUE(snap.is_unknown(disk));
    // A path below the held folder counts as unknown although the snapshot has no item for it,
    // which tells it apart from a deleted file.
    EXPECT_TRUE(snap.is_unknown(*RelPath::parse("Disk/plan.txt")));
    EXPECT_FALSE(snap.is_unknown(*RelPath::parse("a.txt")));
    // The question is asked in lower case, so the lookup must ignore letter case.
    EXPECT_TRUE(snap.has_unknown_within(*RelPath::parse("disk")));
    ASSERT_EQ(snap.notices.size(), 1u);
    EXPECT_EQ(snap.notices[0].kind, NoticeKind::NotMounted);
    EXPECT_EQ(snap.notices[0].path, "Disk");
}

TEST(MountPointList, StoredTextRoundTrips) {
    const std::set<std::string> paths = {"Disk", "Work/Usb", "日記/外接"};
    EXPECT_EQ(parse_mount_points(format_mount_points(paths)), paths);
    EXPECT_TRUE(parse_mount_points("").empty());
}

}  // namespace
}  // namespace velmora::sync::engine
