// Two devices meeting what the file system can do to a notes folder: a
// crash half-way through a rename, links, folders that cannot be listed
// to the end, and files the sync does not carry. No note is ever lost.
#include <cerrno>
#include <fstream>
#include <iterator>

#include "notes/storage.hpp"
#include "support/crash.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/e2e/two_devices.hpp"
#include "sync/tree_walk.hpp"

namespace velmora::sync::e2e {
namespace {

// Gives both devices and Drive the same synced starting point. A has to sync before B, because B
// can only fetch what A has already put in Drive.
void start_with(World& w, const Tree& tree) {
    w.a.write(tree);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
}

// The next start of a device after a crash: the notes folder's clean-up,
// then a new engine on the same sync.db.
void start_again(Device& d) {
    // The clean-up comes before the restart, so the new engine first meets the notes folder after
    // leftovers of the crash have been dealt with.
    notes::storage::cleanup_temp_files(d.notes);
    d.restart();
}

// A null value stands for a folder. Renaming "work" carries notes at two depths with it, while
// keep.txt is touched by no case and must come through unchanged.
const Tree kBefore = {{"plan.txt", "the plan"},    {"work", std::nullopt},       {"work/a.txt", "A"},
                      {"work/sub", std::nullopt}, {"work/sub/b.txt", "B"},       {"keep.txt", "keep"}};

TEST(TwoDevicesCrash, ACaseOnlyRenameCutShortIsFinishedAtTheNextStart) {
    const struct {
        const char* what;
        bool by_sync;  // the crash hits B applying A's rename, else the user's rename on A
        const char* item;
        const char* new_name;
        // The complete tree expected in all three places, so a leftover old spelling or a stray
        // extra name fails the case too.
        Tree after;
    } cases[] = {
        {"a note renamed by the user", false, "plan.txt", "Plan.txt",
         {{"Plan.txt", "the plan"}, {"work", std::nullopt}, {"work/a.txt", "A"}, {"work/sub", std::nullopt},
          {"work/sub/b.txt", "B"}, {"keep.txt", "keep"}}},
        {"a folder renamed by the user", false, "work", "Work",
         {{"plan.txt", "the plan"}, {"Work", std::nullopt}, {"Work/a.txt", "A"}, {"Work/sub", std::nullopt},
          {"Work/sub/b.txt", "B"}, {"keep.txt", "keep"}}},
        {"a note renamed by the sync", true, "plan.txt", "Plan.txt",
         {{"Plan.txt", "the plan"}, {"work", std::nullopt}, {"work/a.txt", "A"}, {"work/sub", std::nullopt},
          {"work/sub/b.txt", "B"}, {"keep.txt", "keep"}}},
        {"a folder renamed by the sync", true, "work", "Work",
         {{"plan.txt", "the plan"}, {"Work", std::nullopt}, {"Work/a.txt", "A"}, {"Work/sub", std::nullopt},
          {"Work/sub/b.txt", "B"}, {"keep.txt", "keep"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        start_with(w, kBefore);
        // Taken before the rename, while the item can still be looked up under its old name; its
        // id is compared at the end.
        const DriveView before = drive_view(w.emu);
        Device& crashed = c.by_sync ? w.b : w.a;
        if (c.by_sync) {
            w.a.rename(c.item, c.new_name);
            w.a.sync();
            // A's rename is already in Drive, so B's run is the one that applies it. The assertion
            // makes sure the crash really happened, as a rename that simply finished would prove
            // nothing about recovery.
            ASSERT_TRUE(test::crashed_while_parked([&] { (void)w.b.try_sync(); }));
        } else {
            ASSERT_TRUE(test::crashed_while_parked([&] { w.a.rename(c.item, c.new_name); }));
        }
        start_again(crashed);
        w.converge();

        EXPECT_EQ(w.a.tree(), c.after) << show(w.a.tree());
        EXPECT_EQ(w.b.tree(), c.after) << show(w.b.tree());
        const DriveView after = drive_view(w.emu);
        EXPECT_EQ(after.tree, c.after) << show(after.tree);
        // A delete followed by a new upload would give an equal tree, but under a new id.
        EXPECT_EQ(after.id(c.new_name), before.id(c.item)) << "the same Drive item, renamed";
        for (const auto& f : w.emu.files()) EXPECT_FALSE(f.trashed) << f.name;
        EXPECT_TRUE(w.a.trashed().empty());
        EXPECT_TRUE(w.b.trashed().empty());
    }
}

// Every file below a folder outside the notes (hidden names included).
Tree files_in(const fs::path& dir) {
    // Keys are paths relative to dir, folders map to null and files to their bytes. The iterator
    // does not descend into links to folders, which is its default.
    Tree out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = e.path().lexically_relative(dir).string();
        if (e.is_directory()) {
            out[rel] = std::nullopt;
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

// Counts rows, not occurrences: a message holding the text twice adds one. Only the newest 1000
// rows are searched, and a failed read fails the test and returns 0.
std::size_t log_lines_with(Device& d, std::string_view text) {
    auto rows = database::recent_log(steps(d.engine()).db(), 1000);
    EXPECT_TRUE(rows.ok());
    std::size_t n = 0;
    if (rows.ok())
        for (const auto& row : *rows) n += row.message.find(text) != std::string::npos;
    return n;
}

TEST_F(TwoDevices, NothingIsSyncedThroughALinkToAFolderOutside) {
    start_with(*this, {{"keep.txt", "keep"}});
    // Lies beside the notes folders, not below them, so a file can only get here from B through
    // the link.
    const fs::path outside = tmp.path() / "outside";
    test::write_file(outside / "mine.txt", "B's own file");
    fs::create_directory_symlink(outside, b.notes / "Work");

    // Uses the very name that B's link occupies, with a nested folder, so B is asked to create
    // both notes and folders where the link stands.
    a.write({{"Work", std::nullopt}, {"Work/new.txt", "made on A"}, {"Work/Sub", std::nullopt},
             {"Work/Sub/deep.txt", "deep"}});
    a.sync();
    const DriveView with_work = drive_view(emu);
    // Repeated to show that the state is stable. A syncs after each run of B, so a deletion
    // wrongly sent by B would reach A and show up there.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const SyncReport r = b.sync();
        EXPECT_EQ(r.failed, 0u);
        EXPECT_LE(r.rounds, 1u);
        EXPECT_EQ(r.deleted_remote, 0u);
        const SyncReport ra = a.sync();
        EXPECT_EQ(ra.deleted_local, 0u);
    }
    // The note never landed outside; nothing was trashed or removed.
    EXPECT_EQ(files_in(outside), (Tree{{"mine.txt", "B's own file"}}));
    EXPECT_EQ(drive_view(emu).tree, with_work.tree);
    for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    EXPECT_EQ(a.read("Work/new.txt"), "made on A");
    EXPECT_EQ(a.read("Work/Sub/deep.txt"), "deep");
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
    // Exactly one line after three runs: the link is reported once, not again on each run.
    EXPECT_EQ(log_lines_with(b, "Work is a symbolic link"), 1u);

    // The link gives way to a real folder: the notes arrive.
    fs::remove(b.notes / "Work");
    // Removing the link leaves the folder it pointed to alone, so mine.txt must still be there
    // afterwards.
    converge();
    EXPECT_EQ(b.read("Work/new.txt"), "made on A");
    EXPECT_EQ(files_in(outside), (Tree{{"mine.txt", "B's own file"}}));
}

TEST_F(TwoDevices, ALinkThatReplacesASyncedFolderTrashesNothing) {
    start_with(*this, {{"Work", std::nullopt}, {"Work/plan.txt", "plan"}, {"Work/todo.txt", "todo"}});
    const fs::path outside = tmp.path() / "outside";
    // The synced notes move out and stay readable through the link at their old paths. Following
    // the link would write A's edits outside; taking the notes for deleted would trash them in
    // Drive.
    fs::rename(b.notes / "Work", outside);
    fs::create_directory_symlink(outside, b.notes / "Work");
    a.write("Work/later.txt", "written on A");
    a.write("Work/plan.txt", "plan edited on A");
    // B's first run meets the link before A's edits are in Drive, its second one after A has
    // uploaded them.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(b.sync().failed, 0u);
        a.sync();
    }
    EXPECT_EQ(files_in(outside), (Tree{{"plan.txt", "plan"}, {"todo.txt", "todo"}}));
    EXPECT_EQ(drive_view(emu).tree, (Tree{{"Work", std::nullopt},
                                          {"Work/later.txt", "written on A"},
                                          {"Work/plan.txt", "plan edited on A"},
                                          {"Work/todo.txt", "todo"}}));
    for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    EXPECT_EQ(a.tree(), drive_view(emu).tree);
}

// Makes the listing of one folder (below the notes folder, "" for the
// notes folder itself) fail with EIO after `after` names.
struct ListingFault {
    // The hook outlives this constructor, so it captures copies. With after = 2, a folder of x, y
    // and z yields two names and then EIO.
    ListingFault(std::string folder, std::size_t after) {
        listing_fault = [folder, after](std::string_view rel, std::size_t listed) {
            return rel == folder && listed >= after ? EIO : 0;
        };
    }
    // The hook is shared by all listings; left in place, it would break later ones as well.
    ~ListingFault() { listing_fault = nullptr; }
};

TEST_F(TwoDevices, AListingThatBreaksOffTrashesNothing) {
    const Tree notes = {{"a.txt", "a"},         {"b.txt", "b"},         {"c.txt", "c"},         {"d.txt", "d"},
                        {"Work", std::nullopt}, {"Work/x.txt", "x"},    {"Work/y.txt", "y"},    {"Work/z.txt", "z"}};
    start_with(*this, notes);
    for (const char* folder : {"Work", ""}) {
        SCOPED_TRACE(std::string("listing of \"") + folder + "\" breaks off");
        {
            // Scoped to B's run alone, so the syncs after the block list every folder in full.
            ListingFault fault(folder, 2);
            auto r = b.try_sync();
            // The run may either fail or succeed. If it succeeds, the names it never got to see
            // must not count as deleted.
            if (r.ok()) {
                EXPECT_EQ(r->deleted_remote, 0u);
                EXPECT_EQ(r->uploaded, 0u);
            }
        }
        // A runs first so that anything B had removed from Drive would land in A's trash, which is
        // checked below.
        a.sync();
        converge();
        EXPECT_EQ(a.tree(), notes);
        EXPECT_EQ(b.tree(), notes);
        EXPECT_EQ(drive_view(emu).tree, notes);
        for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
        EXPECT_TRUE(a.trashed().empty());
    }
}

TEST_F(TwoDevices, HiddenFilesOfAFolderDeletedElsewhereGoToTheAppTrashWithIt) {
    start_with(*this, {{"keep.txt", "keep"}, {"Work", std::nullopt}, {"Work/plan.txt", "plan"},
                       {"Work/Sub", std::nullopt}, {"Work/Sub/deep.txt", "deep"}});
    b.write(".git/HEAD", "");  // a hidden folder at the top stays out of it
    // None of these hidden or temporary files is synced, so A's deletion knows nothing of them,
    // yet B must not lose them when the folder goes.
    b.write("Work/.git/HEAD", "ref: refs/heads/main");
    b.write("Work/.git/objects/ab/cdef", "object");
    b.write("Work/x.txt~", "backup");
    b.write("Work/Sub/y.tmp", "temporary");
    a.remove("Work");
    a.sync();
    b.sync();
    EXPECT_FALSE(b.exists("Work"));
    EXPECT_EQ(b.tree(), (Tree{{"keep.txt", "keep"}}));

    // One stamp folder holds the deleted notes and everything hidden with them.
    std::vector<fs::path> stamps;
    // Lists the top level only, giving one entry per stamp folder. The size check also guards the
    // use of stamps[0].
    for (const auto& e : fs::directory_iterator(b.trash)) stamps.push_back(e.path());
    ASSERT_EQ(stamps.size(), 1u);
    // The top-level .git is absent here because it lay outside the deleted folder, while Work/.git
    // moved along with it.
    EXPECT_EQ(files_in(stamps[0]), (Tree{{"Work", std::nullopt},
                                         {"Work/plan.txt", "plan"},
                                         {"Work/Sub", std::nullopt},
                                         {"Work/Sub/deep.txt", "deep"},
                                         {"Work/Sub/y.tmp", "temporary"},
                                         {"Work/.git", std::nullopt},
                                         {"Work/.git/HEAD", "ref: refs/heads/main"},
                                         {"Work/.git/objects", std::nullopt},
                                         {"Work/.git/objects/ab", std::nullopt},
                                         {"Work/.git/objects/ab/cdef", "object"},
                                         {"Work/x.txt~", "backup"}}));
    converge();
}

}  // namespace
}  // namespace velmora::sync::e2e
