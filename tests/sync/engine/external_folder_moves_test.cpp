// Folders moved or renamed outside the program: the folder's entry follows
// it as one move (its notes carried along) when its whole content turned
// up in one new folder; otherwise its notes are followed one by one.
#include "sync/engine/engine_fixture.hpp"
#include "sync/engine/external_moves.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using database::EntryKind;

// Describes either an entry or something on disk. An empty string would still be a file, as only a
// missing content means a folder.
struct Tracked {
    const char* path;
    std::optional<std::string> content;  // none: a folder
};

// The first two lists are the input: what the database remembers and what the disk holds. The last
// two are compared with sorted results, so they must be written in byte order: "U/S" comes before
// "U/a.txt" because capitals sort first, and "T -> U/" before "T/S -> U/R/" because a space sorts
// before a slash.
struct Case {
    const char* name;
    std::vector<Tracked> tracked;                     // entries, as last synced
    std::vector<Tracked> on_disk;                     // the notes folder now
    std::vector<std::string> moves;                   // "from -> to", a trailing "/" for a folder
    std::vector<std::string> paths;                   // entry paths afterwards, sorted
};

// A folder's move stands for the notes it carries, so these aren't listed in moves and show only
// in paths. When T becomes U and b.txt was deleted on the way, its entry still ends at U/b.txt,
// with no file there. If U/b.txt is a folder instead, T keeps its entry and only a.txt moves.
// Files without an entry, such as U/new.txt, never appear in paths, since following moves adds no
// entries.
const Case kCases[] = {
    {"a renamed folder moves as one, subfolders and all",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}, {"T/S", {}}, {"T/S/c.txt", "c"}, {"T/S/E", {}}},
     {{"U/a.txt", "a"}, {"U/b.txt", "b"}, {"U/S/c.txt", "c"}, {"U/S/E", {}}},
     {"T -> U/"},
     {"U", "U/S", "U/S/E", "U/S/c.txt", "U/a.txt", "U/b.txt"}},
    {"a folder moved into a tracked folder",
     {{"T", {}}, {"T/a.txt", "a"}, {"K", {}}, {"K/k.txt", "k"}},
     {{"K/k.txt", "k"}, {"K/T/a.txt", "a"}},
     {"T -> K/T/"},
     {"K", "K/T", "K/T/a.txt", "K/k.txt"}},
    {"a note edited on the way still moves with its folder",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}},
     {{"U/a.txt", "a"}, {"U/b.txt", "b edited"}},
     {"T -> U/"},
     {"U", "U/a.txt", "U/b.txt"}},
    {"notes of equal content ride along by their place",
     {{"T", {}}, {"T/a.txt", "same"}, {"T/b.txt", "same"}, {"T/c.txt", "c"}},
     {{"U/a.txt", "same"}, {"U/b.txt", "same"}, {"U/c.txt", "c"}},
     {"T -> U/"},
     {"U", "U/a.txt", "U/b.txt", "U/c.txt"}},
    {"a new note in the moved folder stays new",
     {{"T", {}}, {"T/a.txt", "a"}},
     {{"U/a.txt", "a"}, {"U/new.txt", "new"}},
     {"T -> U/"},
     {"U", "U/a.txt"}},
    {"a note also moved elsewhere keeps its own move",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}},
     {{"U/a.txt", "a"}, {"top.txt", "b"}},
     {"T -> U/", "T/b.txt -> top.txt"},
     {"U", "U/a.txt", "top.txt"}},
    {"notes moved out of a folder that stays move one by one",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}, {"T/c.txt", "c"}},
     {{"T/c.txt", "c"}, {"V/a.txt", "a"}, {"V/b.txt", "b"}},
     {"T/a.txt -> V/a.txt", "T/b.txt -> V/b.txt"},
     {"T", "T/c.txt", "V/a.txt", "V/b.txt"}},
    {"a note deleted from the moved folder on the way: the folder still moves as one",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}, {"T/c.txt", "c"}},
     {{"U/a.txt", "a"}, {"U/c.txt", "c edited"}},
     {"T -> U/"},
     {"U", "U/a.txt", "U/b.txt", "U/c.txt"}},
    {"a folder inside renamed too: both follow, each as one move",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/S", {}}, {"T/S/c.txt", "c"}, {"T/S/E", {}}},
     {{"U/a.txt", "a"}, {"U/R/c.txt", "c"}, {"U/R/E", {}}},
     {"T -> U/", "T/S -> U/R/"},
     {"U", "U/R", "U/R/E", "U/R/c.txt", "U/a.txt"}},
    {"something else at a deleted note's place: notes one by one",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}, {"K", {}}},
     {{"U/a.txt", "a"}, {"U/b.txt", {}}, {"K", {}}},
     {"T/a.txt -> U/a.txt"},
     {"K", "T", "T/b.txt", "U/a.txt"}},
    {"the new folder is tracked already: notes one by one",
     {{"T", {}}, {"T/a.txt", "a"}, {"K", {}}, {"K/k.txt", "k"}},
     {{"K/k.txt", "k"}, {"K/a.txt", "a"}},
     {"T/a.txt -> K/a.txt"},
     {"K", "K/a.txt", "K/k.txt", "T"}},
    {"no note found by its content: nothing moves",
     {{"T", {}}, {"T/a.txt", "a"}},
     {{"U/a.txt", "a edited"}},
     {},
     {"T", "T/a.txt"}},
    {"two folders meet in one new folder: the second one's notes one by one",
     {{"T1", {}}, {"T1/a.txt", "a"}, {"T2", {}}, {"T2/b.txt", "b"}},
     {{"U/a.txt", "a"}, {"U/b.txt", "b"}},
     {"T1 -> U/", "T2/b.txt -> U/b.txt"},
     {"T2", "U", "U/a.txt", "U/b.txt"}},
    {"notes at other places below the new folder: notes one by one",
     {{"T", {}}, {"T/a.txt", "a"}, {"T/b.txt", "b"}},
     {{"U/a.txt", "a"}, {"U/x/b.txt", "b"}},
     {"T/a.txt -> U/a.txt", "T/b.txt -> U/x/b.txt"},
     {"T", "U/a.txt", "U/x/b.txt"}},
};

struct ExternalFolderMoves : EngineFixture {
    // Never reset between cases, so uids and remote ids stay distinct through the whole test: the
    // first case uses u1 to u6 and the second starts at u7.
    int next = 0;
    void track(const Tracked& t) {
        ++next;
        database::Entry e{.uid = "u" + std::to_string(next),
                          .kind = t.content ? EntryKind::File : EntryKind::Folder,
                          .local_path = rp(t.path),
                          .remote_id = "d" + std::to_string(next)};
        // The hash of the last synced content is what a file at a new path can be recognised by.
        // With "a" tracked and "a edited" on disk the hashes differ, so that note alone gives no
        // move. Folders have no hash.
        if (t.content) e.base_sha256 = utils::hash_bytes(*t.content).sha256;
        ASSERT_TRUE(database::upsert_entry(db(), e));
    }
    // Cases list U/a.txt without listing U, so writing a file has to create its parent folders; a
    // folder is placed explicitly only when it would otherwise be missing, as with the empty
    // U/S/E.
    void place(const Tracked& t) {
        if (t.content) write(t.path, *t.content);
        else fs::create_directories(notes / t.path);
    }
};

// All cases share one engine and one database, so each starts by clearing the entries and the
// notes folder. The moves are checked first as a computed list, then as paths stored by the
// engine.
TEST_F(ExternalFolderMoves, FollowWholeFoldersAsOneMoveAndTheRestNoteByNote) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().exec("DELETE FROM entries;"));
        fs::remove_all(notes);
        // remove_all deletes the notes folder itself, so it must be made again before the scan.
        fs::create_directories(notes);
        for (const auto& t : c.tracked) track(t);
        for (const auto& t : c.on_disk) place(t);
        const auto snapshot = scan();

        std::vector<std::string> moves;
        // Has to run before detect_external_moves, which changes the stored paths: afterwards
        // entries() would return the new places and there would be no move left to find.
        for (const auto& m : find_external_moves(entries(), snapshot))
            moves.push_back(m.from.str() + " -> " + m.to.str() + (m.is_folder ? "/" : ""));
        // Sorting leaves the order in which moves are found out of the check.
        std::sort(moves.begin(), moves.end());
        EXPECT_EQ(moves, c.moves);

        auto st = steps(*engine).detect_external_moves(snapshot);
        ASSERT_TRUE(st) << st.error();
        // Reads the paths back from the database, so this covers what the engine stored and not
        // just what it computed.
        EXPECT_EQ(entry_paths(), c.paths);
    }
}

// Works on plain entries in memory, so it needs neither an engine nor the fixture.
TEST(ExternalRewrites, ANoteFollowsItsOwnMoveBeforeItsFolders) {
    std::vector<database::Entry> entries = {
        {.uid = "1", .kind = EntryKind::Folder, .local_path = rp("T")},
        {.uid = "2", .local_path = rp("T/a.txt")},
        {.uid = "3", .local_path = rp("t/Sub/b.txt")},
        {.uid = "4", .local_path = rp("Other/c.txt")},
    };
    // T/a.txt fits both moves, its own and that of T. The result holds the indexes of the entries
    // that changed, so 3, outside T, is absent.
    const auto changed = apply_rewrites(entries, {{rp("T/a.txt"), rp("x.txt"), false}, {rp("T"), rp("U/V"), true}});
    EXPECT_EQ(changed, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(entries[0].local_path.str(), "U/V");
    // Its own move wins: the folder's would have given U/V/a.txt.
    EXPECT_EQ(entries[1].local_path.str(), "x.txt");
    // The entry is under "t" while the move names "T", so the folder is matched without regard to
    // case. Only that prefix is replaced; Sub/b.txt keeps its spelling.
    EXPECT_EQ(entries[2].local_path.str(), "U/V/Sub/b.txt");
    EXPECT_EQ(entries[3].local_path.str(), "Other/c.txt");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
