// A notes folder is told apart from the folder synced last by more than
// its path, device and inode: a file system without creation times hands
// a folder made again the inode of the deleted one, and a disk mounted
// again may come back under another device number. Neither may cost a
// note: a folder made again is merged with Drive, nothing trashed; the
// synced folder under a new device number or path is still the synced
// folder, so work done elsewhere meanwhile is taken as it is.
#include "platform/fs.hpp"
#include "support/loop_mount.hpp"
#include "sync/database.hpp"
#include "sync/database/meta.hpp"
#include "sync/e2e/two_devices.hpp"
#include "sync/engine/folder_mark.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kSynced = {
    {"start.txt", "to do: call the bank"},
    {"a.txt", "alpha"},
    {"b.txt", "beta"},
    {"Work", std::nullopt},
    {"Work/plan.txt", "the plan"},
};

// Puts the identity seam back however the test ends.
struct IdentitySeam {
    ~IdentitySeam() { platform::identity_override = nullptr; }
};

struct FolderIdentity : TwoDevices {
    IdentitySeam seam;

    void sync_both() {
        a.write(kSynced);
        a.sync();
        b.sync();
        expect_converged();
        emu.clear_requests();
    }

    // A's notes folder was deleted while the app was closed and made
    // again at start: every synced note comes back on A, none leaves Drive
    // or B, and only the new, untouched to-do note gives way.
    void expect_made_again_is_merged() {
        ASSERT_EQ(a.read("start.txt"), std::string(engine::PLACEHOLDER_TEXT));
        a.sync();
        EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
        EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
        EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
        EXPECT_EQ(drive_view(emu).tree, kSynced) << show(drive_view(emu).tree);
        EXPECT_EQ(a.trashed(), (std::multimap<std::string, std::string>{{"start.txt", "Welcome!"}}));
        b.sync();
        EXPECT_EQ(b.tree(), kSynced) << show(b.tree());
        EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());
        converge();
        EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
    }
};

// A file system that keeps no creation time and gives a folder made again
// the inode of the one deleted (ext4 with small inodes does; NFS may).
TEST_F(FolderIdentity, MadeAgainWithTheSameInodeAndNoCreationTimeIsMerged) {
    const fs::path notes = a.notes;
    platform::identity_override = [notes](const fs::path& path, std::optional<platform::FileIdentity> id) {
        if (id && path == notes) return std::optional<platform::FileIdentity>(platform::FileIdentity{id->device, 4242, {}});
        return id;
    };
    a.restart();
    sync_both();

    fs::remove_all(a.notes);
    a.start_as_the_app();
    expect_made_again_is_merged();
}

// The same on a real ext4 file system made with 128-byte inodes.
struct FolderIdentityOnExt4 : FolderIdentity {
    test::LoopMount disk{tmp / "disk.img", tmp / "disk"};

    void SetUp() override {
        if (!disk.refused().empty()) GTEST_SKIP() << disk.refused();
        fs::create_directories(disk.at() / "notes");
        a.restart_in(disk.at() / "notes");
    }
};

TEST_F(FolderIdentityOnExt4, MadeAgainAfterDeletionWhileClosedIsMerged) {
    const auto before = platform::file_identity(a.notes);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->created) << "this ext4 keeps creation times; the case needs a file system without";
    sync_both();

    fs::remove_all(a.notes);
    a.start_as_the_app();
    const auto after = platform::file_identity(a.notes);
    ASSERT_TRUE(after);
    // What makes the case: nothing but a mark of its own tells the two apart.
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_EQ(after->device, before->device);
    expect_made_again_is_merged();
}

// A's notes folder swapped, while the app was closed, for a copy of B's
// that lacks a note: the copy carries B's mark, another id than A's, so
// it is another folder and is merged; the note it lacks is not trashed.
TEST_F(FolderIdentity, AFolderCarryingAnotherMarkIsMergedNotTakenForTheSyncedOne) {
    sync_both();
    ASSERT_TRUE(engine::read_folder_mark(b.notes));
    ASSERT_NE(engine::read_folder_mark(a.notes), engine::read_folder_mark(b.notes));
    fs::remove_all(a.notes);
    fs::copy(b.notes, a.notes, fs::copy_options::recursive);
    fs::remove(a.notes / "b.txt");
    a.restart();

    a.sync();
    EXPECT_TRUE(drive_removals(emu).empty()) << ::testing::PrintToString(drive_removals(emu));
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
    EXPECT_EQ(a.tree(), kSynced) << show(a.tree());
    EXPECT_TRUE(a.trashed().empty()) << ::testing::PrintToString(a.trashed());
    converge();
    EXPECT_EQ(b.tree(), kSynced) << show(b.tree());
    EXPECT_TRUE(b.trashed().empty()) << ::testing::PrintToString(b.trashed());
}

// While A was away, B deleted one note and edited another. A's notes
// folder then shows up changed in some way that is not a new folder.
struct SameFolderChanged {
    const char* what;
    std::function<void(World&)> change;
};

TEST_F(FolderIdentity, TheSyncedFolderUnderANewDeviceOrPathTakesOtherWorkAsItIs) {
    const SameFolderChanged cases[] = {
        {"the disk came back under another device number",
         [](World& w) {
             const fs::path notes = w.a.notes;
             platform::identity_override = [notes](const fs::path& path, std::optional<platform::FileIdentity> id) {
                 if (id && (path == notes || path.string().starts_with(notes.string() + "/"))) id->device += 1000;
                 return id;
             };
             w.a.restart();
         }},
        {"the folder was moved and the settings name its new path",
         [](World& w) {
             const fs::path moved = w.tmp / "moved notes";
             fs::rename(w.a.notes, moved);
             w.a.restart_in(moved);
         }},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (first) sync_both();
        first = false;
        platform::identity_override = nullptr;
        const Tree synced = a.tree();

        b.remove("b.txt");
        b.write("a.txt", "alpha, edited on B");
        b.sync();
        const Tree on_b = b.tree();
        ASSERT_NE(on_b, synced);
        const auto trashed_before = a.trashed();

        c.change(*this);
        emu.clear_requests();
        a.sync();
        // A sends nothing: it only takes B's work.
        EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
        EXPECT_EQ(a.tree(), on_b) << show(a.tree());
        EXPECT_EQ(drive_view(emu).tree, on_b) << show(drive_view(emu).tree);
        EXPECT_TRUE(conflict_copies(a.tree()).empty());
        EXPECT_TRUE(a.conflicts().empty());
        auto trashed = a.trashed();
        EXPECT_EQ(trashed.size(), trashed_before.size() + 1);
        EXPECT_EQ(trashed.count("b.txt"), trashed_before.count("b.txt") + 1);
        // B's trash holds only what its user deleted.
        const auto on_b_trash = b.trashed();
        EXPECT_EQ(on_b_trash.count("b.txt"), on_b_trash.size()) << ::testing::PrintToString(on_b_trash);
        converge();
        EXPECT_EQ(b.tree(), on_b) << show(b.tree());

        // The next case starts from this state, b.txt back in every place.
        b.write("b.txt", "beta");
        b.sync();
        a.sync();
        expect_converged();
        emu.clear_requests();
    }
}

// A sync.db from before notes folders carried a mark: its folder, at the
// stored path with the stored identity, is adopted by writing the mark
// before anything is synced. On a read-only disk the mark cannot be
// written, and the run stops with a clear message rather than guess.
TEST_F(FolderIdentityOnExt4, AMappingWithoutAMarkIsAdoptedAndAReadOnlyFolderStopsTheRun) {
    sync_both();
    const fs::path mark = a.notes / engine::kFolderMarkName;
    ASSERT_TRUE(fs::exists(mark));
    const auto id = engine::read_folder_mark(a.notes);
    ASSERT_TRUE(id);
    {
        auto db = database::open(a.db_path);
        ASSERT_TRUE(db);
        EXPECT_EQ(database::get_meta(*db, database::kMetaNotesDirMark).value_or(std::nullopt), *id);
        ASSERT_TRUE(database::delete_meta(*db, database::kMetaNotesDirMark));
    }
    fs::remove(mark);
    a.restart();

    b.write("a.txt", "alpha, edited on B");
    b.sync();
    const Tree on_b = b.tree();
    const Tree on_a = a.tree();

    ASSERT_TRUE(disk.remount(true));
    emu.clear_requests();
    auto refused = a.try_sync();
    ASSERT_FALSE(refused);
    const std::string text = refused.error().local_text();
    EXPECT_NE(text.find("cannot be marked as the synced folder"), std::string::npos) << text;
    EXPECT_NE(text.find(a.notes.string()), std::string::npos) << text;
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
    EXPECT_EQ(a.tree(), on_a) << show(a.tree());
    EXPECT_FALSE(fs::exists(mark));

    ASSERT_TRUE(disk.remount(false));
    a.sync();
    // Adopted, not merged: B's edit arrives as it is, nothing is sent.
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
    EXPECT_EQ(a.tree(), on_b) << show(a.tree());
    EXPECT_TRUE(a.conflicts().empty());
    const auto adopted = engine::read_folder_mark(a.notes);
    ASSERT_TRUE(adopted);
    {
        auto db = database::open(a.db_path);
        ASSERT_TRUE(db);
        EXPECT_EQ(database::get_meta(*db, database::kMetaNotesDirMark).value_or(std::nullopt), *adopted);
    }
    converge();
}

}  // namespace
}  // namespace velmora::sync::e2e
