// Names where the notes folder and Drive see things differently: a Drive
// rename to a name this device ignores, a note name holding a backslash,
// and a conflict copy made in the run that moves the note's folder.
#include <regex>

#include "sync/database/sync_log.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

void start_with(World& w, const Tree& tree) {
    w.a.write(tree);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
}

std::size_t warn_rows(Device& d) {
    auto rows = database::recent_log(steps(d.engine()).db(), database::kLogRowsKept);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    if (!rows) return 0;
    return static_cast<std::size_t>(
        std::count_if(rows->begin(), rows->end(), [](const database::LogRow& r) { return r.level == database::LogLevel::Warn; }));
}

// Renamed in Drive (by hand, or by another program) to names every device
// skips: the notes stay on both devices with their entries, nothing goes
// to a trash, and each device says so once.
TEST_F(TwoDevices, ANoteRenamedInDriveToAnIgnoredNameIsKeptEverywhere) {
    const Tree tree = {{"n.txt", "keep me"},
                       {"draft.txt", "draft"},
                       {"F", std::nullopt},
                       {"F/m.txt", "inside"}};
    for (const char* ignored : {"n.txt~", ".n.txt", "n.tmp"}) {
        SCOPED_TRACE(ignored);
        World w;
        start_with(w, tree);
        const DriveView before = drive_view(w.emu);
        w.emu.rename(before.id("n.txt"), ignored);
        w.emu.rename(before.id("F"), ".F");
        for (int run = 0; run < 3; ++run) {
            w.a.sync();
            w.b.sync();
        }
        for (Device* d : {&w.a, &w.b}) {
            SCOPED_TRACE(d->label);
            EXPECT_EQ(d->tree(), tree) << show(d->tree());
            EXPECT_TRUE(d->trashed().empty());
            EXPECT_EQ(d->entries().size(), 4u);
            EXPECT_TRUE(d->tombstones().empty());
            EXPECT_EQ(warn_rows(*d), 2u) << "one warning for the note, one for the folder";
        }
        // Drive keeps every item, renamed, with its bytes.
        for (const char* path : {"n.txt", "F", "F/m.txt"}) {
            auto item = w.emu.file(before.id(path));
            ASSERT_TRUE(item) << path;
            EXPECT_FALSE(item->trashed) << path;
        }
        EXPECT_EQ(w.emu.file(before.id("n.txt"))->content, "keep me");
        EXPECT_EQ(w.emu.file(before.id("F/m.txt"))->content, "inside");

        // Renamed back: the note syncs again.
        w.emu.rename(before.id("n.txt"), "n.txt");
        w.emu.rename(before.id("F"), "F");
        w.a.write("n.txt", "edited after all");
        w.converge();
        EXPECT_EQ(w.b.read("n.txt"), "edited after all");
        EXPECT_EQ(w.emu.file(before.id("n.txt"))->content, "edited after all");
    }
}

// A name with a backslash, made outside the program: it reaches Drive and
// the other device once, all three settle on one name, and no run uploads
// or trashes it again.
TEST_F(TwoDevices, ANoteNameWithABackslashSettlesOnOneName) {
    a.write("F/back\\slash.txt", "bytes");
    a.write("F/plain.txt", "plain");
    converge();
    const Tree settled = {{"F", std::nullopt}, {"F/back_slash.txt", "bytes"}, {"F/plain.txt", "plain"}};
    EXPECT_EQ(a.tree(), settled) << show(a.tree());
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
    EXPECT_TRUE(a.tombstones().empty());
    EXPECT_TRUE(b.tombstones().empty());
    std::size_t live = 0;
    for (const auto& f : emu.files())
        if (!f.trashed && !f.is_folder()) ++live;
    EXPECT_EQ(live, 2u) << "one Drive file per note, nothing uploaded twice";
}

TEST(ANoteNameWithABackslash, AloneOnOneDeviceNeverChurns) {
    World w;
    w.a.write("back\\slash.txt", "bytes");
    const SyncReport first = w.a.sync();
    EXPECT_EQ(first.uploaded, 1u);
    w.emu.clear_requests();
    for (int run = 0; run < 2; ++run) {
        const SyncReport again = w.a.sync();
        EXPECT_EQ(again.rounds, 1u);
        EXPECT_EQ(again.uploaded + again.deleted_remote + again.deleted_local, 0u);
    }
    EXPECT_TRUE(drive_writes(w.emu).empty()) << ::testing::PrintToString(drive_writes(w.emu));
    EXPECT_EQ(w.a.read("back\\slash.txt"), "bytes");
    EXPECT_TRUE(w.a.trashed().empty());
}

// One device renames a folder and edits a note in it; the other edited the
// same note. The second device moves the folder and keeps the other
// version in the same run: the copy lands beside the note in the folder's
// new place, and the old folder never comes back.
TEST(ConflictCopyInAMovedFolder, LandsBesideTheNoteAtItsNewPlace) {
    struct Case {
        const char* name;
        const char* new_name;
    };
    for (const Case& c : {Case{"ordinary rename", "G"}, Case{"letter case only", "f"}}) {
        SCOPED_TRACE(c.name);
        World w;
        start_with(w, {{"F", std::nullopt}, {"F/n.txt", "base"}});
        w.a.write("F/n.txt", "edited on A");
        w.a.rename("F", c.new_name);
        w.a.sync();
        w.b.write("F/n.txt", "edited on B");
        EXPECT_EQ(w.b.sync().conflicts, 1u);
        w.converge();

        const std::string folder = c.new_name;
        const Tree t = w.b.tree();
        EXPECT_EQ(t.size(), 3u) << show(t);
        EXPECT_EQ(t.count("F"), 0u) << show(t);
        EXPECT_EQ(t.at(folder + "/n.txt"), "edited on B") << show(t);
        const auto copies = conflict_copies(t);
        ASSERT_EQ(copies.size(), 1u) << show(t);
        EXPECT_TRUE(std::regex_match(copies[0], std::regex(folder + R"(/n_conflict_Desk-A_\d{8}_\d{6}\.txt)")))
            << copies[0];
        EXPECT_EQ(t.at(copies[0]), "edited on A");
        const auto rows = w.b.conflicts();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].path, folder + "/n.txt");
        EXPECT_EQ(rows[0].copy_path, copies[0]);
        EXPECT_TRUE(w.a.trashed().empty());
        EXPECT_TRUE(w.b.trashed().empty());
    }
}

}  // namespace
}  // namespace velmora::sync::e2e
