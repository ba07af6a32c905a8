/*
 * Tests how ChangeFeed answers whether a folder changed since a mark was taken and, where it can,
 * which places changed. A NotesWatcher attached with feed supplies the changes; the caller takes a
 * mark, lets something happen, and hands the mark back with the same folder. Whenever the feed
 * cannot vouch for the folder it answers on the side of change: unchanged_since is false and
 * changes_since reports everything. A false therefore does not prove that a file changed, while a
 * true has to be reliable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "notes/change_feed.hpp"
#include "notes/storage.hpp"
#include "notes/watcher.hpp"
#include "support/temp_dir.hpp"

namespace velmora::notes {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;
using watcher::NotesWatcher;

// The notes are written before the watcher starts, so they do not count as changes. Members are
// destroyed in reverse order, so the watcher stops before the feed and the temporary folder go.
struct Watched {
    TempDir dir;
    fs::path notes = dir / "n";
    std::shared_ptr<ChangeFeed> feed = std::make_shared<ChangeFeed>();
    std::optional<NotesWatcher> watcher;

    Watched() {
        write_file(notes / "a.txt", "alpha");
        write_file(notes / "Work/b.txt", "beta");
        // The watcher's own callback does nothing, because the tests look at the feed alone.
        auto started = NotesWatcher::start(notes, [](std::vector<paths::RelPath>) {});
        EXPECT_TRUE(started.ok());
        // Stays empty if the start failed. A constructor cannot use the ASSERT macros, so tests
        // check the optional before they rely on it, and they can reset it to stop the watcher.
        if (started.ok()) watcher.emplace(std::move(*started));
        if (watcher) watcher->feed(feed);
    }
};

TEST(ChangeFeed, WithoutAWatcherNothingIsKnown) {
    TempDir dir;
    ChangeFeed feed;
    const auto mark = feed.mark(dir.path());
    EXPECT_FALSE(mark.watched);
    // Nothing happened in the folder, but with nobody watching that cannot be known, so the answer
    // is false.
    EXPECT_FALSE(feed.unchanged_since(mark, dir.path()));
}

// Each change is counted the moment the file call returns: the reader
// takes in what the kernel queued, so no wait is needed (or allowed).
TEST(ChangeFeed, EveryKindOfChangeIsSeenAtOnce) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    // The last two cases are about folders that were not there when the watcher started: one
    // arrives complete in a single rename, the other is made and then gets a note straight away,
    // perhaps before the watcher has taken notice of it.
    const Case cases[] = {
        {"an edit", [](const fs::path& n) { ASSERT_TRUE(storage::atomic_write(n / "a.txt", "edited").ok()); }},
        {"an edit in place", [](const fs::path& n) { write_file(n / "Work/b.txt", "rewritten"); }},
        {"a new note", [](const fs::path& n) { write_file(n / "new.txt", "x"); }},
        {"a deletion", [](const fs::path& n) { fs::remove(n / "a.txt"); }},
        {"a move", [](const fs::path& n) { fs::rename(n / "Work/b.txt", n / "b.txt"); }},
        {"a folder moved in", [](const fs::path& n) { fs::rename(n / "../outside", n / "Inside"); }},
        {"a note in a new folder", [](const fs::path& n) { write_file(n / "Fresh/c.txt", "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        ASSERT_TRUE(w.watcher);
        // Lies beside the notes folder, where n/../outside leads. It is made before the mark, so
        // that only the rename into the notes folder is left to be seen.
        write_file(w.dir / "outside/d.txt", "x");
        const auto mark = w.feed->mark(w.notes);
        ASSERT_TRUE(mark.watched);
        EXPECT_TRUE(w.feed->unchanged_since(mark, w.notes)) << "a quiet folder";
        c.change(w.notes);
        EXPECT_FALSE(w.feed->unchanged_since(mark, w.notes));
        // A fresh mark is quiet again.
        const auto later = w.feed->mark(w.notes);
        // Asking does not use up a change for others: each mark is compared on its own, and the
        // older one stays outdated.
        EXPECT_TRUE(w.feed->unchanged_since(later, w.notes));
    }
}

TEST(ChangeFeed, ReadingNotesIsNoChange) {
    Watched w;
    ASSERT_TRUE(w.watcher);
    const auto mark = w.feed->mark(w.notes);
    EXPECT_EQ(test::read_file(w.notes / "a.txt"), "alpha");
    EXPECT_EQ(test::read_file(w.notes / "Work/b.txt"), "beta");
    // If reads counted, a caller that reads the notes after taking a mark would outdate that mark
    // by its own work.
    EXPECT_TRUE(w.feed->unchanged_since(mark, w.notes));
}

TEST(ChangeFeed, AStoppedRestartedOrOtherWatcherIsADoubt) {
    {
        Watched w;
        const auto mark = w.feed->mark(w.notes);
        w.watcher.reset();
        EXPECT_FALSE(w.feed->unchanged_since(mark, w.notes)) << "stopped";
        EXPECT_FALSE(w.feed->mark(w.notes).watched);
    }
    {
        Watched w;
        const auto mark = w.feed->mark(w.notes);
        auto again = NotesWatcher::start(w.notes, [](std::vector<paths::RelPath>) {});
        ASSERT_TRUE(again.ok());
        // The new watcher is attached while the old one still runs. When the old one goes it may
        // detach only itself, or the feed would be left without a source.
        again->feed(w.feed);
        w.watcher.reset();  // the old one going leaves the new one attached
        EXPECT_FALSE(w.feed->unchanged_since(mark, w.notes)) << "restarted";
        const auto later = w.feed->mark(w.notes);
        EXPECT_TRUE(later.watched);
        EXPECT_TRUE(w.feed->unchanged_since(later, w.notes));
    }
    {
        Watched w;
        // The watcher covers the folder n only, so a mark for its neighbour must not borrow its
        // word.
        const auto mark = w.feed->mark(w.dir / "other");
        EXPECT_FALSE(mark.watched);
        EXPECT_FALSE(w.feed->unchanged_since(mark, w.dir / "other")) << "another folder";
        // The same folder under a path spelled differently is the same.
        const auto spelled = w.feed->mark(w.notes / "Work" / "..");
        EXPECT_TRUE(w.feed->unchanged_since(spelled, w.notes));
    }
    {
        Watched w;
        const auto mark = w.feed->mark(w.notes);
        // The watched folder renamed away and another made at its path: the
        // watcher still holds the old one.
        fs::rename(w.notes, w.dir / "renamed");
        // The path is the same as before but the folder is not, so comparing paths is not enough
        // to trust the watcher.
        fs::create_directories(w.notes);
        EXPECT_FALSE(w.feed->unchanged_since(mark, w.notes)) << "replaced";
        EXPECT_FALSE(w.feed->mark(w.notes).watched);
        write_file(w.notes / "new.txt", "unseen by the watcher");
        EXPECT_FALSE(w.feed->mark(w.notes).watched);
    }
}

// Where each kind of change happened, as the sync's rescan is told it.
TEST(ChangeFeed, TellsTheFoldersAndNamesThatChanged) {
    using Places = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        Places folders, items;
    };
    // Places are relative to the notes folder, and "" is the notes folder itself. A move touches
    // the folders at both ends. After renaming Work to Play, Play is listed as a folder because
    // its contents are new under that name, while Work remains only as a name that vanished from
    // the top.
    const Case cases[] = {
        {"an edit", [](const fs::path& n) { ASSERT_TRUE(storage::atomic_write(n / "Work/b.txt", "edited").ok()); },
         {"Work"}, {"Work/b.txt"}},
        {"a new note", [](const fs::path& n) { write_file(n / "new.txt", "x"); }, {""}, {"new.txt"}},
        {"a deletion", [](const fs::path& n) { fs::remove(n / "Work/b.txt"); }, {"Work"}, {"Work/b.txt"}},
        {"a move between folders", [](const fs::path& n) { fs::rename(n / "Work/b.txt", n / "b.txt"); },
         {"", "Work"}, {"Work/b.txt", "b.txt"}},
        {"a folder renamed", [](const fs::path& n) { fs::rename(n / "Work", n / "Play"); },
         {"", "Play"}, {"Play", "Play/b.txt", "Work"}},
        {"a note in a new folder", [](const fs::path& n) { write_file(n / "Fresh/c.txt", "x"); },
         {"", "Fresh"}, {"Fresh", "Fresh/c.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        ASSERT_TRUE(w.watcher);
        const auto mark = w.feed->mark(w.notes);
        EXPECT_TRUE(w.feed->changes_since(mark, w.notes).none());
        c.change(w.notes);
        const auto changed = w.feed->changes_since(mark, w.notes);
        // With everything set, the lists would not be the full answer, so comparing them would
        // prove nothing.
        ASSERT_FALSE(changed.everything);
        // The folders must match exactly, in order and without repeats; for the items only the
        // presence of the expected names is checked.
        EXPECT_EQ(changed.folders, c.folders);
        // An atomic save goes through a temporary name: only the note's
        // own name is asked for.
        for (const auto& item : c.items)
            EXPECT_TRUE(std::count(changed.items.begin(), changed.items.end(), item)) << item;
        // A later mark sees none of it.
        EXPECT_TRUE(w.feed->changes_since(w.feed->mark(w.notes), w.notes).none());
    }
}

TEST(ChangeFeed, EveryDoubtIsAChangeOfEverything) {
    struct Case {
        const char* name;
        std::function<void(Watched&)> doubt;
    };
    const Case cases[] = {
        {"the watcher stopped", [](Watched& w) { w.watcher.reset(); }},
        {"another watcher started",
         [](Watched& w) {
             auto again = NotesWatcher::start(w.notes, [](std::vector<paths::RelPath>) {});
             ASSERT_TRUE(again.ok());
             again->feed(w.feed);
             // The new watcher is attached before emplace destroys the old one and moves the new
             // one in, so the feed has a source throughout and the doubt comes from the switch
             // alone.
             w.watcher.emplace(std::move(*again));
         }},
        {"a change of unknown place", [](Watched& w) { w.feed->changed(); }},
        {"changes lost", [](Watched& w) { w.feed->lost(); }},
        {"more places than are kept",
         [](Watched& w) {
             // Runs up to and including MAX_PLACES, which makes one more distinct name than the
             // limit.
             for (std::size_t i = 0; i <= ChangeFeed::MAX_PLACES; ++i) w.feed->changed_at("n" + std::to_string(i));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w;
        ASSERT_TRUE(w.watcher);
        const auto mark = w.feed->mark(w.notes);
        // A change with a known place comes first, so the doubt has to override places already
        // collected, not just fill an empty list.
        write_file(w.notes / "Work/seen.txt", "x");
        c.doubt(w);
        EXPECT_TRUE(w.feed->changes_since(mark, w.notes).everything);
    }
    {
        // The watched folder deleted and made again, perhaps under the same
        // inode number: the watcher sees nothing in the new one.
        Watched w;
        ASSERT_TRUE(w.watcher);
        fs::remove_all(w.notes);
        fs::create_directories(w.notes);
        const auto mark = w.feed->mark(w.notes);
        write_file(w.notes / "unseen.txt", "x");
        // Either outcome will do: the mark is unwatched from the start, or it claims a watcher and
        // is refused when asked about. Only a watched mark that still counts as unchanged would be
        // wrong.
        EXPECT_FALSE(mark.watched && w.feed->unchanged_since(mark, w.notes));
        EXPECT_TRUE(w.feed->changes_since(mark, w.notes).everything);
    }
    // No watcher was ever attached, so even a mark taken a moment ago yields everything.
    ChangeFeed unwatched;
    EXPECT_TRUE(unwatched.changes_since(unwatched.mark("/"), "/").everything);
}

}  // namespace
}  // namespace velmora::notes
