// Entries that follow files moved outside the program, and the start note
// that gives way to the one in Drive.
#include "sync/engine/engine_fixture.hpp"
#include "sync/planner/planner.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using database::EntryKind;

// Drives two engine steps directly rather than through a whole sync run. The move tests seed
// entries in the database, put files on disk and then scan, so the entry paths left by
// detect_external_moves are the result to compare. The start note tests refresh the Drive rows,
// scan the disk and build the remote tree in that order, because replace_placeholder_todo needs
// these inputs and the plan is made from what it leaves. Table cases clear or rebuild their world
// first, so that no case meets rows or files of the one before.
struct ExternalMoves : EngineFixture {
    int next = 0;
    // Adds a row as if the item had been synced before, but creates nothing on disk; a test writes
    // the files itself. The counter keeps ids distinct: the first call gives u1 and d1, the second
    // u2 and d2.
    void track(std::string_view path, std::optional<std::string> content, EntryKind kind = EntryKind::File) {
        ++next;
        database::Entry e{.uid = "u" + std::to_string(next),
                          .kind = kind,
                          .local_path = rp(path),
                          .remote_id = "d" + std::to_string(next)};
        // Without content the entry keeps no base digest, as for folders and for the case that
        // tests a missing digest.
        if (content) e.base_sha256 = utils::hash_bytes(*content).sha256;
        ASSERT_TRUE(database::upsert_entry(db(), e));
    }
    void detect() {
        auto st = steps(*engine).detect_external_moves(scan());
        ASSERT_TRUE(st) << st.error();
    }
};

TEST_F(ExternalMoves, AUniqueMoveIsFollowed) {
    track("a", std::nullopt, EntryKind::Folder);
    track("a/x.txt", "content");
    // Keeps folder a on disk, so that its own entry still has a folder to match while x.txt is
    // gone from it.
    write("a/.keep", "");
    write("b/y.txt", "content");
    detect();
    EXPECT_EQ(entry_paths(), (std::vector<std::string>{"a", "b/y.txt"}));
}

TEST_F(ExternalMoves, ARenameOfLetterCaseOnlyIsFollowed) {
    track("Work", std::nullopt, EntryKind::Folder);
    track("Work/Plan.txt", "plan");
    track("Work/keep.txt", "keep");
    track("clash.txt", "one");
    write("WORK/plan.TXT", "plan");
    write("WORK/keep.txt", "keep");
    write("Clash.txt", "one");
    write("clash.TXT", "two");  // two spellings on disk: left alone
    detect();
    auto got = entry_paths();
    // Following a spelling rewrites paths in place, so the four tracked rows must still be four.
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "WORK"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "WORK/plan.TXT"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "WORK/keep.txt"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "clash.txt"), 1);
}

TEST_F(ExternalMoves, DoubtMeansNoRewrite) {
    struct Case {
        const char* name;
        std::function<void(ExternalMoves&)> setup;
        std::vector<std::string> expected;
    } cases[] = {
        {"untracked copy elsewhere",
         [](ExternalMoves& f) {
             // Two untracked files carry the missing note's content, so neither can be picked as
             // its new place.
             f.track("x.txt", "c");
             f.write("y.txt", "c");
             f.write("z.txt", "c");
         },
         {"x.txt"}},
        {"two moved files with the same content",
         [](ExternalMoves& f) {
             f.track("x1.txt", "c");
             f.track("x2.txt", "c");
             f.write("y.txt", "c");
         },
         {"x1.txt", "x2.txt"}},
        {"content found only at a tracked path, other case",
         [](ExternalMoves& f) {
             // The only file holding x.txt's content sits at a path that belongs to Other.txt once
             // letter case is ignored, so x.txt may not claim it.
             f.track("x.txt", "c");
             f.track("Other.txt", "o");
             f.write("other.TXT", "c");
         },
         // x.txt stays; Other.txt only takes its spelling on disk.
         {"other.TXT", "x.txt"}},
        {"moved and edited",
         [](ExternalMoves& f) {
             f.track("x.txt", "c");
             f.write("y.txt", "c+");
         },
         {"x.txt"}},
        {"entry without a base digest",
         [](ExternalMoves& f) {
             f.track("x.txt", std::nullopt);
             f.write("y.txt", "");
         },
         {"x.txt"}},
        {"folder entry",
         [](ExternalMoves& f) {
             f.track("dir", std::nullopt, EntryKind::Folder);
             f.write("other/a.txt", "a");
         },
         {"dir"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so rows and files both have to go; the notes folder is made
        // again because the scan starts there.
        ASSERT_TRUE(db().exec("DELETE FROM entries;"));
        fs::remove_all(notes);
        fs::create_directories(notes);
        c.setup(*this);
        detect();
        EXPECT_EQ(entry_paths(), c.expected);
    }
}

// Has no googletest base, so that a table test can build one as a local object for each case;
// Placeholder adds that base for ordinary fixtures.
struct PlaceholderWorld : EngineWorld {
    std::string root_id;
    void start() {
        root_id = root();
        write("start.txt", "Welcome!");
    }
    // The pass's inputs, the start note replacement, and the plan after it.
    planner::Plan run(local_scan::LocalSnapshot& snap) {
        // Must come first: the remote rows read below are those this call has stored.
        auto st = steps(*engine).refresh_remote(root_id);
        EXPECT_TRUE(st);
        auto s = local_scan::scan(notes, {}, 1 << 20);
        EXPECT_TRUE(s);
        snap = std::move(*s);
        auto rows = *database::all_remote_items(db());
        auto tree = planner::RemoteTree::build(rows, root_id);
        auto ents = entries();
        // The snapshot has to lose the replaced note along with the disk, since the plan below is
        // made from the same object and not from a second scan.
        auto replaced = steps(*engine).replace_placeholder_todo(ents, snap, tree);
        EXPECT_TRUE(replaced) << replaced.error();
        return planner::plan(ents, snap, tree);
    }
    // Tests for the folder first, because fs::is_empty throws on a path that does not exist.
    bool trashed_anything() { return fs::exists(trash) && !fs::is_empty(trash); }
};

struct Placeholder : PlaceholderWorld, ::testing::Test {
    void SetUp() override { start(); }
};

TEST_F(Placeholder, UntouchedStartNoteGivesWayToTheDriveOne) {
    emu.add_file("start.txt", root_id, "my real todo list");
    local_scan::LocalSnapshot snap;
    auto plan = run(snap);
    EXPECT_FALSE(fs::exists(notes / "start.txt"));
    EXPECT_TRUE(trashed_anything());
    EXPECT_EQ(snap.get(rp("start.txt")), nullptr);
    // With the local note out of the snapshot, what remains is a plain download, with no conflict
    // or upload beside it.
    ASSERT_EQ(plan.actions.size(), 1u);
    EXPECT_EQ(plan.actions[0].kind, planner::ActionKind::Download);
    EXPECT_EQ(plan.actions[0].path.str(), "start.txt");
}

TEST_F(Placeholder, NothingHappensUnlessEveryConditionHolds) {
    struct Case {
        const char* name;
        std::function<void(PlaceholderWorld&)> setup;
    } cases[] = {
        {"an entry at START.TXT",
         [](PlaceholderWorld& f) {
             f.emu.add_file("start.txt", f.root_id, "other");
             // The entry differs from start.txt in letter case alone and names another Drive id,
             // yet it is enough to stop the replacement.
             database::Entry e{.uid = "u", .local_path = rp("START.TXT"), .remote_id = "zz"};
             ASSERT_TRUE(database::upsert_entry(f.db(), e));
         }},
        {"local note edited",
         [](PlaceholderWorld& f) {
             f.emu.add_file("start.txt", f.root_id, "other");
             // One added newline already makes the note the user's own.
             f.write("start.txt", "Welcome!\n");
         }},
        {"Drive note is a placeholder too", [](PlaceholderWorld& f) { f.emu.add_file("start.txt", f.root_id, "Welcome!"); }},
        {"Drive holds only a folder of that name", [](PlaceholderWorld& f) { f.emu.add_folder("start.txt", f.root_id); }},
        {"Drive holds nothing", [](PlaceholderWorld&) {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlaceholderWorld f;
        // Has to run before the case's setup, which uses root_id and may overwrite the start note
        // written here.
        f.start();
        c.setup(f);
        local_scan::LocalSnapshot snap;
        f.run(snap);
        EXPECT_TRUE(fs::exists(f.notes / "start.txt"));
        EXPECT_NE(snap.get(rp("start.txt")), nullptr);
        EXPECT_FALSE(f.trashed_anything());
    }
}

}  // namespace
}  // namespace velmora::sync::engine::testing
