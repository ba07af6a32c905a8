// A folder of the notes tree on which another disk is mounted. While the
// disk is away its mount point is an empty folder of the parent's disk:
// that must not read as every note on the disk deleted, and nothing may be
// written into it (it would lie hidden under the disk when it returns, and
// the disk's older text would then be pushed over it). The file system's
// own lost+found folder is never synced.
#include <algorithm>

#include "platform/fs.hpp"
#include "support/loop_mount.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const std::string kPlanEdited = "the plan, edited on B while the disk was away";

bool holds_lost_found(const Tree& tree) {
    return std::any_of(tree.begin(), tree.end(),
                       [](const auto& kv) { return kv.first.find("lost+found") != std::string::npos; });
}

struct DiskInNotes : TwoDevices {
    std::function<bool()> take_away;
    std::function<bool()> bring_back;

    fs::path disk() const { return a.notes / "Disk"; }

    std::size_t not_mounted_lines() {
        const auto lines = a.log_messages();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& m) {
            return m.find("Disk") != std::string::npos && m.find("not mounted") != std::string::npos;
        }));
    }

    void run_scenario() {
        a.write("top.txt", "top");
        a.write("Disk/plan.txt", "the plan");
        a.write("Disk/old.txt", "old notes");
        ASSERT_TRUE(fs::is_directory(disk() / "lost+found"));
        a.sync();
        b.sync();
        expect_converged();
        EXPECT_FALSE(holds_lost_found(drive_view(emu).tree)) << show(drive_view(emu).tree);
        EXPECT_FALSE(holds_lost_found(b.tree())) << show(b.tree());
        EXPECT_FALSE(fs::exists(b.notes / "Disk/lost+found"));

        ASSERT_TRUE(take_away());
        ASSERT_TRUE(fs::is_empty(disk()));
        b.write("Disk/plan.txt", kPlanEdited);
        b.write("Disk/new.txt", "new on B");
        b.sync();
        const Tree on_b = b.tree();

        emu.clear_requests();
        a.sync();
        a.sync();
        EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
        EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
        EXPECT_EQ(drive_view(emu).tree, on_b) << show(drive_view(emu).tree);
        // Nothing was written into the bare mount point.
        EXPECT_TRUE(fs::is_empty(disk()));
        EXPECT_TRUE(a.trashed().empty()) << ::testing::PrintToString(a.trashed());
        EXPECT_EQ(a.read("top.txt"), "top");
        // One standing notice, however many runs see the disk away.
        EXPECT_EQ(not_mounted_lines(), 1u) << ::testing::PrintToString(a.log_messages());
        b.sync();
        EXPECT_EQ(b.tree(), on_b) << show(b.tree());
        EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());

        ASSERT_TRUE(bring_back());
        a.sync();
        EXPECT_EQ(a.read("Disk/plan.txt"), kPlanEdited);
        EXPECT_EQ(a.read("Disk/new.txt"), "new on B");
        EXPECT_EQ(a.read("Disk/old.txt"), "old notes");
        converge();
        EXPECT_EQ(a.tree(), on_b) << show(a.tree());
        EXPECT_TRUE(a.trashed().empty()) << ::testing::PrintToString(a.trashed());
        EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());
        EXPECT_TRUE(conflict_copies(a.tree()).empty()) << show(a.tree());
        EXPECT_FALSE(holds_lost_found(drive_view(emu).tree)) << show(drive_view(emu).tree);
    }
};

// A real ext4 disk, loop-mounted on the folder.
struct DiskInNotesOnExt4 : DiskInNotes {
    std::unique_ptr<test::LoopMount> mount;

    void SetUp() override {
        mount = std::make_unique<test::LoopMount>(tmp / "disk.img", disk());
        if (!mount->refused().empty()) GTEST_SKIP() << mount->refused();
        take_away = [this] { return mount->unmount(); };
        bring_back = [this] { return mount->mount(); };
    }
    void TearDown() override { mount.reset(); }
};

TEST_F(DiskInNotesOnExt4, ItsNotesStayWhileTheDiskIsAwayAndEditsMadeElsewhereArriveOnIt) { run_scenario(); }

// The same disk stood for by the identity seam: what lies at and below
// the folder reports a device of its own while "mounted"; taking it away
// leaves an empty folder of the parent's device in its place.
struct DiskInNotesSimulated : DiskInNotes {
    bool mounted = true;
    fs::path away;

    void SetUp() override {
        away = tmp / "disk away";
        fs::create_directories(disk() / "lost+found");
        test::write_file(disk() / "lost+found/#1234", "a fragment the file system found");
        const fs::path root = disk();
        platform::identity_override = [this, root](const fs::path& path, std::optional<platform::FileIdentity> id) {
            const bool on_disk = path == root || path.string().starts_with(root.string() + "/");
            if (id && mounted && on_disk) id->device += 77;
            return id;
        };
        take_away = [this] {
            fs::rename(disk(), away);
            fs::create_directory(disk());
            mounted = false;
            return true;
        };
        bring_back = [this] {
            fs::remove_all(disk());
            fs::rename(away, disk());
            mounted = true;
            return true;
        };
    }
    void TearDown() override { platform::identity_override = nullptr; }
};

TEST_F(DiskInNotesSimulated, ItsNotesStayWhileTheDiskIsAwayAndEditsMadeElsewhereArriveOnIt) { run_scenario(); }

}  // namespace
}  // namespace velmora::sync::e2e
