// The rescan of the folders the watcher saw change: merged into the last
// snapshot, it must hold exactly what a whole scan finds now, having
// listed only the changed folders and read only the changed files.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "notes/change_feed.hpp"
#include "notes/watcher.hpp"
#include "support/temp_dir.hpp"
#include "sync/local_scan.hpp"

namespace velmora::sync::local_scan {
namespace {

namespace fs = std::filesystem;
using test::write_file;

// Everything a snapshot says, in an order that does not depend on the
// walk, so that two snapshots compare as wholes.
struct Seen {
    std::map<std::string, std::string> items;  // key -> path, kind, size, time, digests
    // The four lists of paths without a plain item go into one set, so two snapshots compare by
    // which paths are unknown and not by the list each one stands in.
    std::set<std::string> unknown, notices;

    // Flattens each item to one line of text, so that a single differing field shows up as a
    // differing string. A/a1.txt as SetUp writes it holds 19 bytes and becomes "A/a1.txt file 19
    // ", then its time and both digests; an item over the limit has "large" before its size.
    explicit Seen(const LocalSnapshot& s) {
        for (const auto& [key, item] : s.items)
            items[key] = item.path.str() + (item.is_folder ? " folder" : " file") + (item.too_large ? " large " : " ") +
                         std::to_string(item.size) + " " + std::to_string(item.mtime_ns) + " " + item.sha256.str() + " " +
                         item.md5.str();
        for (const auto* list : {&s.unreadable, &s.links, &s.in_flight, &s.case_clashes})
            for (const auto& p : *list) unknown.insert(p.str());
        for (const Notice& n : s.notices) notices.insert(n.key());
    }
    bool operator==(const Seen&) const = default;
};

// GoogleTest prints the two sides of a failed comparison through this operator. The map key is
// left out because each line already opens with the path.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    for (const auto& [key, line] : s.items) out << "\n  " << line;
    for (const auto& u : s.unknown) out << "\n  unknown " << u;
    return out;
}

// Small, so that a note of 1001 bytes is enough to cross it. Only the whole scan is handed this
// limit; a rescan is called without one and must still judge a grown note the same way.
constexpr std::uint64_t kLimit = 1000;

// Member order matters: notes is built from dir, and the watcher, declared last, is destroyed
// first, while the feed and the folder it watches still exist.
struct Rescanning : ::testing::Test {
    test::TempDir dir;
    fs::path notes = dir / "n";
    std::shared_ptr<notes::ChangeFeed> feed = std::make_shared<notes::ChangeFeed>();
    std::optional<notes::watcher::NotesWatcher> watcher;

    // Runs once before each test by GoogleTest and again by hand for each case of a table, so it
    // has to work on folders that were just emptied. The notes are written before the watcher
    // starts, which keeps their creation out of the changes a test looks at.
    void SetUp() override {
        for (const char* f : {"top.txt", "A/a1.txt", "A/a2.txt", "A/Deep/d.txt", "B/b.txt", "C/Sub/s.txt",
                              "C/Sub/Inner/i.txt", "Empty/.keep"})
            write_file(notes / f, std::string("content of ") + f);
        write_file(dir / "outside/Tree/t.txt", "moved in");
        write_file(dir / "outside/Tree/Twig/w.txt", "moved in, deeper");
        auto started = notes::watcher::NotesWatcher::start(notes, [](std::vector<notes::paths::RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(feed);
    }

    // Scans with an empty cache, so the digests come from the bytes on disk and can serve as the
    // truth for a rescan. A failed scan is recorded and yields an empty snapshot, because ASSERT
    // cannot be used in a function that returns a value.
    LocalSnapshot whole_scan() {
        auto scanned = scan(notes, {}, kLimit);
        EXPECT_TRUE(scanned.ok()) << (scanned.ok() ? "" : scanned.error().full());
        return scanned.ok() ? std::move(*scanned) : LocalSnapshot{};
    }
};

// Each case builds the tree anew, scans it, marks the feed, makes one change and rescans what the
// feed reports. The merged snapshot is then held against a fresh whole scan, and the folders
// listed and files read against the sets of the case, so a rescan that is right but does too much
// fails as well.
TEST_F(Rescanning, HoldsWhatAWholeScanFindsHavingReadOnlyWhatChanged) {
    struct Case {
        const char* name;
        // The second folder lies in the same temporary directory but outside the watched one, so a
        // rename between the two is a move into or out of the notes.
        std::function<void(const fs::path& n, const fs::path& outside)> change;
        std::set<std::string> listed;  // folders listed again ("" the notes folder)
        std::set<std::string> read;    // files whose cache row is new or changed
    };
    // Cache rows go by path, which decides what counts as read. Renaming C/Sub lists C for the
    // changed name, then C/Renamed and C/Renamed/Inner, and gives both files new rows although
    // their bytes are the same. A deletion or a folder moved away lists the parent and reads
    // nothing.
    const Case cases[] = {
        {"an edit", [](const fs::path& n, auto) { write_file(n / "A/a1.txt", "edited 😀"); }, {"A"}, {"A/a1.txt"}},
        {"a new note", [](const fs::path& n, auto) { write_file(n / "B/new.txt", "new"); }, {"B"}, {"B/new.txt"}},
        {"a deletion", [](const fs::path& n, auto) { fs::remove(n / "A/a2.txt"); }, {"A"}, {}},
        {"a move between folders", [](const fs::path& n, auto) { fs::rename(n / "A/a1.txt", n / "B/a1.txt"); },
         {"A", "B"}, {"B/a1.txt"}},
        {"a folder renamed", [](const fs::path& n, auto) { fs::rename(n / "C/Sub", n / "C/Renamed"); },
         {"C", "C/Renamed", "C/Renamed/Inner"}, {"C/Renamed/s.txt", "C/Renamed/Inner/i.txt"}},
        {"a new subfolder with notes",
         [](const fs::path& n, auto) {
             write_file(n / "B/Fresh/f.txt", "fresh");
             write_file(n / "B/Fresh/More/m.txt", "more");
         },
         {"B", "B/Fresh", "B/Fresh/More"}, {"B/Fresh/f.txt", "B/Fresh/More/m.txt"}},
        {"a folder moved in", [](const fs::path& n, const fs::path& o) { fs::rename(o / "Tree", n / "A/Tree"); },
         {"A", "A/Tree", "A/Tree/Twig"}, {"A/Tree/t.txt", "A/Tree/Twig/w.txt"}},
        {"a folder deleted", [](const fs::path& n, auto) { fs::remove_all(n / "C/Sub"); }, {"C"}, {}},
        {"a folder moved away", [](const fs::path& n, const fs::path& o) { fs::rename(n / "C", o / "C"); },
         {""}, {}},
        {"a folder replaced by a file",
         [](const fs::path& n, auto) {
             // One path turns from a folder into a file: the item must change its kind, and
             // A/Deep/d.txt below it must go.
             fs::remove_all(n / "A/Deep");
             write_file(n / "A/Deep", "now a file");
         },
         {"A"}, {"A/Deep"}},
        {"an empty folder in the place of one",
         [](const fs::path& n, const fs::path& o) {
             // The name C/Sub stays while the folder behind it is another one. The listing of C
             // looks as before, so C/Sub has to be listed too, or s.txt and Inner would stay in
             // the snapshot.
             fs::rename(n / "C/Sub", o / "Sub");
             fs::create_directories(n / "C/Sub");
         },
         {"C", "C/Sub"}, {}},
        {"a rename of letter case", [](const fs::path& n, auto) { fs::rename(n / "B/b.txt", n / "B/B.TXT"); },
         {"B"}, {"B/B.TXT"}},
        {"a note grown past the limit",
         [](const fs::path& n, auto) { write_file(n / "top.txt", std::string(kLimit + 1, 'x')); }, {""}, {}},
        {"hidden and temporary names", [](const fs::path& n, auto) {
             // The parents A and B are listed since something changed in them, but A/.hidden must
             // not be entered and neither file read.
             write_file(n / "A/.hidden/h.txt", "hidden");
             write_file(n / "B/x.swp", "swap");
         },
         {"A", "B"}, {}},
        {"a link", [](const fs::path& n, auto) { fs::create_symlink(n / "A", n / "B/link"); }, {"B"}, {}},
        {"a name that is not text", [](const fs::path& n, auto) { write_file(n / "B/bad\xff.txt", "x"); }, {"B"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        fs::remove_all(dir / "outside");
        fs::create_directories(notes);
        SetUp();
        LocalSnapshot kept = whole_scan();
        const auto began = feed->mark(notes);
        // Without a watched mark the feed could not say what changed since, and the rest of the
        // case would prove nothing.
        ASSERT_TRUE(began.watched);

        c.change(notes, dir / "outside");
        const auto changed = feed->changes_since(began, notes);
        // The case is about naming single folders; a feed that answers "everything" leaves no such
        // list to test.
        ASSERT_FALSE(changed.everything);
        // Works on kept in place: the merged snapshot is there afterwards, while the result tells
        // which folders were listed, which cache rows are new and which are gone.
        auto done = rescan(notes, kept, {changed.folders, changed.items});
        ASSERT_TRUE(done.ok()) << done.error().full();

        EXPECT_EQ(Seen(kept), Seen(whole_scan()));
        EXPECT_EQ(std::set<std::string>(done->listed.begin(), done->listed.end()), c.listed);
        std::set<std::string> read;
        for (const auto& [path, row] : done->rows) read.insert(path);
        EXPECT_EQ(read, c.read);
        // The rows to store were given out in done->rows, so the merged snapshot must hold none
        // itself, unlike one fresh from a whole scan.
        EXPECT_TRUE(cache_rows(kept).empty());
        // Stopped before the next case deletes the tree, so that the clearing is not watched.
        watcher.reset();
    }
}

TEST_F(Rescanning, ASnapshotHandedOverRescansLikeTheScanItCameFrom) {
    // The snapshot's items move to the rescan's own map and back: that
    // must hold whichever way the snapshot got where it is, with the one
    // it came from gone.
    struct Case {
        const char* what;
        LocalSnapshot (*hand_over)(LocalSnapshot& from);
    };
    const Case cases[] = {
        {"moved", [](LocalSnapshot& from) { return LocalSnapshot(std::move(from)); }},
        {"move-assigned over another",
         [](LocalSnapshot& from) {
             // Starts out as a full copy, so the move assignment has items of its own to let go
             // before it takes over the others.
             LocalSnapshot to = from;
             to = std::move(from);
             return to;
         }},
        {"copied", [](LocalSnapshot& from) { return LocalSnapshot(from); }},
        {"copy-assigned over another",
         [](LocalSnapshot& from) {
             LocalSnapshot to;
             // An item found in no folder: if the assignment left it behind, the comparison with a
             // whole scan would show it.
             to.items.try_emplace("stale.txt", *notes::paths::RelPath::parse("stale.txt"));
             to = from;
             return to;
         }},
        {"swapped",
         [](LocalSnapshot& from) {
             LocalSnapshot to;
             std::swap(to, from);
             return to;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(notes);
        fs::remove_all(dir / "outside");
        fs::create_directories(notes);
        SetUp();
        std::optional<LocalSnapshot> scanned(whole_scan());
        LocalSnapshot kept = c.hand_over(*scanned);
        // Destroys the source before kept is used, so items that still leaned on it would be
        // caught by the rescans below.
        scanned.reset();
        const auto began = feed->mark(notes);
        ASSERT_TRUE(began.watched);

        // Items go out and come back (a folder renamed, one replaced by a
        // file, an edit) and new ones come in.
        fs::rename(notes / "C/Sub", notes / "C/Renamed");
        fs::remove_all(notes / "A/Deep");
        write_file(notes / "A/Deep", "now a file");
        write_file(notes / "B/b.txt", "edited");
        fs::rename(dir / "outside/Tree", notes / "B/Tree");
        // Both rounds ask from the same mark, so the second one merges changes that kept already
        // holds. Doing that again must leave the same snapshot.
        for (int round = 0; round < 2; ++round) {
            const auto changed = feed->changes_since(began, notes);
            auto done = rescan(notes, kept, {changed.folders, changed.items});
            ASSERT_TRUE(done.ok()) << done.error().full();
            EXPECT_EQ(Seen(kept), Seen(whole_scan()));
        }
        watcher.reset();
    }
}

// Rows are stored under the exact path, so the change from a1.txt to A1.txt makes one row go and
// another come, although both names share one key. For the deleted folder C the rows of its files
// are told at each depth; folders have no rows to drop.
TEST_F(Rescanning, TellsWhichCacheRowsAreGone) {
    LocalSnapshot kept = whole_scan();
    const auto began = feed->mark(notes);
    fs::remove(notes / "B/b.txt");
    fs::rename(notes / "A/a1.txt", notes / "A/A1.txt");
    fs::remove_all(notes / "C");
    const auto changed = feed->changes_since(began, notes);
    auto done = rescan(notes, kept, {changed.folders, changed.items});
    ASSERT_TRUE(done.ok()) << done.error().full();
    std::set<std::string> gone(done->gone.begin(), done->gone.end());
    EXPECT_EQ(gone, (std::set<std::string>{"B/b.txt", "A/a1.txt", "C/Sub/s.txt", "C/Sub/Inner/i.txt"}));
    // A/a2.txt lies in the listed folder A but did not change, so it must not come back as a row.
    ASSERT_EQ(done->rows.size(), 1u);
    EXPECT_EQ(done->rows[0].first, "A/A1.txt");
}

// A rescan that meets two names with one key gives an error instead of choosing between them.
TEST_F(Rescanning, NamesThatClashByLetterCaseAreLeftToAWholeScan) {
    LocalSnapshot kept = whole_scan();
    const auto began = feed->mark(notes);
    write_file(notes / "A/A1.TXT", "another spelling");
    // Where letter case is ignored, the write above went into a1.txt itself and both names give
    // one size. Otherwise the sizes are 16 and 19 bytes, so equal sizes mean there is no clash to
    // test.
    if (!fs::exists(notes / "A/a1.txt") || fs::file_size(notes / "A/A1.TXT") == fs::file_size(notes / "A/a1.txt"))
        GTEST_SKIP() << "case-insensitive file system";
    const auto changed = feed->changes_since(began, notes);
    EXPECT_FALSE(rescan(notes, kept, {changed.folders, changed.items}).ok());
}

TEST_F(Rescanning, AMissingNotesFolderIsAnError) {
    LocalSnapshot kept = whole_scan();
    watcher.reset();
    fs::remove_all(notes);
    // The change is written by hand because the watcher is gone. Taking the missing folder for an
    // empty one would make each note look deleted.
    EXPECT_FALSE(rescan(notes, kept, {{""}, {"top.txt"}}).ok());
}

}  // namespace
}  // namespace velmora::sync::local_scan
