// Folders renamed or moved in a file manager, outside the app: the sync
// follows them as one move of the Drive folder, the way it follows the
// app's own folder renames, and the old folder never comes back.
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kBase = {
    {"Trip", std::nullopt},
    {"Trip/day 1.txt", "flew out\n"},
    {"Trip/day 2.txt", "museum\n"},
    {"Trip/預算.txt", "三千元\n"},
    {"Trip/Photos", std::nullopt},
    {"Trip/Photos/list.md", "- beach\n- hills\n"},
    {"Trip/Photos/Empty", std::nullopt},
    {"Archive", std::nullopt},
    {"Archive/old.txt", "old\n"},
    {"todo.txt", "pack\n"},
};

// `tree` with every path at or below `from` moved to `to`, and the
// changes in `edits` on top.
Tree moved(const Tree& tree, const std::string& from, const std::string& to, const Tree& edits = {}) {
    Tree out;
    for (const auto& [path, bytes] : tree) {
        if (path == from || path.rfind(from + "/", 0) == 0) out[to + path.substr(from.size())] = bytes;
        else out[path] = bytes;
    }
    for (const auto& [path, bytes] : edits) out[path] = bytes;
    return out;
}

// Writes to Drive that move or rename an item: a PATCH of its metadata.
std::vector<std::string> drive_moves(const DriveEmulator& emu) {
    std::vector<std::string> out;
    for (const auto& w : drive_writes(emu))
        if (w.rfind("PATCH /drive/", 0) == 0) out.push_back(w);
    return out;
}

struct OutsideFolderMoves : TwoDevices {
    void SetUp() override {
        a.write(kBase);
        a.sync();
        b.sync();
        expect_converged();
        emu.clear_requests();
    }
};

TEST(OutsideFolderMove, IsOneDriveMoveAndArrivesWhole) {
    struct Case {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"renamed", "Trip", "Journey"},
        {"moved into another folder", "Trip", "Archive/Trip"},
        {"moved and renamed, one level down", "Trip/Photos", "Archive/Pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        const DriveView before = w.share(kBase);

        w.a.rename_outside(c.from, c.to);
        const SyncReport run = w.a.sync();
        EXPECT_EQ(run.uploaded, 0u);
        EXPECT_EQ(run.deleted_remote, 0u);
        EXPECT_EQ(drive_writes(w.emu), (std::vector<std::string>{"PATCH /drive/v3/files/" + before.id(c.from)}));

        const Tree expected = moved(kBase, c.from, c.to);
        const DriveView after = drive_view(w.emu);
        EXPECT_EQ(after.tree, expected) << show(after.tree);
        EXPECT_EQ(after.id(c.to), before.id(c.from));

        const SyncReport arrived = w.b.sync();
        EXPECT_EQ(arrived.downloaded, 0u);
        EXPECT_EQ(arrived.deleted_local, 0u);
        EXPECT_EQ(w.b.tree(), expected) << show(w.b.tree());
        EXPECT_EQ(w.a.tree(), expected) << show(w.a.tree());
        w.converge();
        EXPECT_FALSE(w.a.exists(c.from));
        EXPECT_FALSE(w.b.exists(c.from));
        for (const auto& f : w.emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    }
}

TEST_F(OutsideFolderMoves, ANoteEditedInTheRenamedFolderTravelsWithIt) {
    const DriveView before = drive_view(emu);
    a.rename_outside("Trip", "Journey");
    a.write("Journey/day 2.txt", "museum, then the harbour\n");

    const SyncReport run = a.sync();
    EXPECT_EQ(run.uploaded, 1u);  // the edit, pushed to the same Drive file
    EXPECT_EQ(drive_moves(emu), (std::vector<std::string>{"PATCH /drive/v3/files/" + before.id("Trip")}));

    const Tree expected = moved(kBase, "Trip", "Journey", {{"Journey/day 2.txt", "museum, then the harbour\n"}});
    const DriveView after = drive_view(emu);
    EXPECT_EQ(after.tree, expected) << show(after.tree);
    EXPECT_EQ(after.id("Journey/day 2.txt"), before.id("Trip/day 2.txt"));
    b.sync();
    EXPECT_EQ(b.tree(), expected) << show(b.tree());
    converge();
    EXPECT_TRUE(conflict_copies(a.tree()).empty());
}

// The folder is followed as one move even when it did not arrive whole:
// a note deleted in it on the way, or a folder inside it renamed too. The
// old folder never comes back, on either device or in Drive.
TEST(OutsideFolderMove, AFolderThatChangedOnTheWayIsStillOneMove) {
    struct Case {
        const char* what;
        std::function<void(Device&)> change;
        Tree expected;
        std::map<std::string, std::string> same_item;  // new path -> old path
        std::vector<std::string> trashed;              // bytes B's app trash receives
    } cases[] = {
        {"a note inside deleted",
         [](Device& d) {
             d.rename_outside("Trip", "Journey");
             fs::remove(d.notes / "Journey/day 2.txt");
         },
         [] {
             Tree t = moved(kBase, "Trip", "Journey");
             t.erase("Journey/day 2.txt");
             return t;
         }(),
         {{"Journey", "Trip"}, {"Journey/day 1.txt", "Trip/day 1.txt"}},
         {"museum\n"}},
        {"a folder inside renamed too",
         [](Device& d) {
             d.rename_outside("Trip", "Journey");
             d.rename_outside("Journey/Photos", "Journey/Pictures");
         },
         moved(moved(kBase, "Trip", "Journey"), "Journey/Photos", "Journey/Pictures"),
         {{"Journey", "Trip"}, {"Journey/Pictures", "Trip/Photos"}, {"Journey/Pictures/Empty", "Trip/Photos/Empty"}},
         {}},
        {"a folder two levels down renamed too",
         [](Device& d) {
             d.rename_outside("Trip", "Journey");
             d.rename_outside("Journey/Photos/Empty", "Journey/Photos/Blank");
             d.rename_outside("Journey/Photos", "Journey/Pictures");
         },
         moved(moved(moved(kBase, "Trip", "Journey"), "Journey/Photos", "Journey/Pictures"),
               "Journey/Pictures/Empty", "Journey/Pictures/Blank"),
         {{"Journey", "Trip"}, {"Journey/Pictures", "Trip/Photos"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        const DriveView before = w.share(kBase);

        c.change(w.a);
        const SyncReport run = w.a.sync();
        EXPECT_EQ(run.uploaded, 0u);
        // No note goes up again (an empty folder renamed on its own has
        // nothing to be recognised by, and is made anew).
        for (const auto& req : drive_writes(w.emu)) EXPECT_NE(req.rfind("POST /upload/", 0), 0u) << req;
        w.converge();

        EXPECT_EQ(w.a.tree(), c.expected) << show(w.a.tree());
        EXPECT_EQ(w.b.tree(), c.expected) << show(w.b.tree());
        const DriveView after = drive_view(w.emu);
        EXPECT_EQ(after.tree, c.expected) << show(after.tree);
        for (const auto& [now, was] : c.same_item) EXPECT_EQ(after.id(now), before.id(was)) << now;
        EXPECT_TRUE(w.a.trashed().empty());
        std::vector<std::string> in_b_trash;
        for (const auto& [path, bytes] : w.b.trashed()) in_b_trash.push_back(bytes);
        EXPECT_EQ(in_b_trash, c.trashed);
        EXPECT_FALSE(w.a.exists("Trip"));
        EXPECT_FALSE(w.b.exists("Trip"));
    }
}

TEST_F(OutsideFolderMoves, NotesMovedOutOfAFolderMoveOneByOne) {
    const DriveView before = drive_view(emu);
    a.rename_outside("Trip/day 1.txt", "Archive/day 1.txt");
    a.rename_outside("Trip/Photos/list.md", "list.md");

    const SyncReport run = a.sync();
    EXPECT_EQ(run.moved, 2u);
    EXPECT_EQ(drive_writes(emu).size(), 2u) << ::testing::PrintToString(drive_writes(emu));

    Tree expected = kBase;
    expected.erase("Trip/day 1.txt");
    expected.erase("Trip/Photos/list.md");
    expected["Archive/day 1.txt"] = "flew out\n";
    expected["list.md"] = "- beach\n- hills\n";
    const DriveView after = drive_view(emu);
    EXPECT_EQ(after.tree, expected) << show(after.tree);
    EXPECT_EQ(after.id("Archive/day 1.txt"), before.id("Trip/day 1.txt"));
    EXPECT_EQ(after.id("list.md"), before.id("Trip/Photos/list.md"));
    b.sync();
    EXPECT_EQ(b.tree(), expected) << show(b.tree());
    converge();
}

// The folder's move reaches Drive but its answer never comes back, as when
// the program ends right after sending it: a fresh start on the same files
// finishes the move without a second folder, and every note is kept.
TEST_F(OutsideFolderMoves, AMoveWhoseAnswerIsLostIsFinishedByTheNextStart) {
    const DriveView before = drive_view(emu);
    a.rename_outside("Trip", "Journey");
    emu.push_fault(Fault::on("PATCH", "/drive/v3/files/" + before.id("Trip")).answer_lost().repeat(10));
    EXPECT_FALSE(a.try_sync());
    emu.clear_faults();

    a.restart();
    a.sync();
    b.sync();
    const Tree expected = moved(kBase, "Trip", "Journey");
    EXPECT_EQ(a.tree(), expected) << show(a.tree());
    EXPECT_EQ(b.tree(), expected) << show(b.tree());
    converge();
    EXPECT_EQ(drive_view(emu).id("Journey"), before.id("Trip"));
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
}

}  // namespace
}  // namespace velmora::sync::e2e
