/*
 * Tests how file system events are folded into a batch and how the watcher turns real changes on
 * disk into delayed reports. The folding test feeds made-up events to collect_event; the others
 * call NotesWatcher::start on a folder and pass it the callback of a Recorder, whose list is
 * filled by the watcher and read by the test under one mutex. wait_for_calls makes the test wait
 * for a report, while silence is shown by sleeping for kSettle and counting again. The Recorder is
 * declared before the watcher, because the callback points into it and must not outlive it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "notes/storage.hpp"
#include "notes/watcher.hpp"
#include "support/temp_dir.hpp"

namespace velmora::notes::watcher {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using platform::FsEvent;
using platform::FsEventKind;
using test::TempDir;
using test::write_file;

// Keeps the order of the set, so the expected lists in the table have to be written in that order.
std::vector<std::string> texts(const std::set<RelPath>& s) {
    std::vector<std::string> out;
    for (const auto& p : s) out.push_back(p.str());
    return out;
}

TEST(CollectEvent, Folding) {
    const fs::path root = "/n";
    struct Case {
        const char* name;
        std::vector<Result<FsEvent>> events;
        bool dirty;
        std::vector<std::string> paths;
    };
    // Dirty and the path list are separate: a change to the root itself or outside it makes the
    // batch dirty but adds no path. An error, an access or only ignored names leave it clean. The
    // ignore rule looks at the last name alone, so .git/notes.txt is kept. B/x.txt comes before
    // a/y.txt since capitals have smaller byte values.
    const Case cases[] = {
        {"an error is dropped", {Error("boom")}, false, {}},
        {"access is dropped whole", {FsEvent{FsEventKind::Access, {"/n/a.txt"}}}, false, {}},
        {"ignored names are skipped",
         {FsEvent{FsEventKind::Create, {"/n/.DS_Store", "/n/x.swp", "/n/.velm-tmp-0123456789abcdef0123456789abcdef"}}},
         false, {}},
        {"a note next to an ignored name",
         {FsEvent{FsEventKind::Create, {"/n/a.txt", "/n/.DS_Store"}}}, true, {"a.txt"}},
        {"the root itself", {FsEvent{FsEventKind::Modify, {"/n"}}}, true, {}},
        {"outside the root", {FsEvent{FsEventKind::Modify, {"/elsewhere/a.txt"}}}, true, {}},
        {"inside an ignored folder", {FsEvent{FsEventKind::Modify, {"/n/.git/notes.txt"}}}, true, {".git/notes.txt"}},
        {"byte order, once each",
         {FsEvent{FsEventKind::Modify, {"/n/a/y.txt"}}, FsEvent{FsEventKind::Remove, {"/n/B/x.txt"}},
          FsEvent{FsEventKind::Other, {"/n/a/y.txt"}}},
         true, {"B/x.txt", "a/y.txt"}},
        {"rename: both sides", {FsEvent{FsEventKind::Modify, {"/n/old.txt", "/n/new.txt"}}}, true,
         {"new.txt", "old.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        for (const auto& e : c.events) collect_event(b, e, root);
        EXPECT_EQ(b.dirty, c.dirty);
        EXPECT_EQ(texts(b.paths), c.paths);
    }
}

// Records every callback with its time.
class Recorder {
public:
    NotesWatcher::Callback callback() {
        return [this](std::vector<RelPath> paths) {
            std::unique_lock lock(mu_);
            // Waiting gives up the mutex, so the test can still call count or block(false) while
            // the watcher is held here.
            cv_.wait(lock, [&] { return !blocked_; });
            std::vector<std::string> t;
            for (const auto& p : paths) t.push_back(p.str());
            // The time is taken after the wait, so a held report carries the moment it was let go.
            calls_.push_back({Clock::now(), std::move(t)});
            cv_.notify_all();
        };
    }
    // Waits until at least n callbacks arrived (or the time ran out).
    bool wait_for_calls(std::size_t n, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mu_);
        // The predicate also covers reports that came before the call. False means the time ran
        // out.
        return cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mu_);
        return calls_.size();
    }
    std::vector<std::string> paths(std::size_t i) {
        std::lock_guard lock(mu_);
        // at() throws for a report that has not arrived, so wait for it first.
        return calls_.at(i).paths;
    }
    Clock::time_point time(std::size_t i) {
        std::lock_guard lock(mu_);
        return calls_.at(i).at;
    }
    void block(bool b) {
        std::lock_guard lock(mu_);
        blocked_ = b;
        cv_.notify_all();
    }

private:
    struct Call {
        Clock::time_point at;
        std::vector<std::string> paths;
    };
    std::mutex mu_;
    // Serves both directions, the callback waiting to be let go and the test waiting for reports,
    // hence notify_all everywhere.
    std::condition_variable cv_;
    std::vector<Call> calls_;
    bool blocked_ = false;
};

// Long enough for a batch to have been delivered had there been one.
constexpr auto kSettle = QUIET_PERIOD + 700ms;

TEST(NotesWatcher, BurstOfSavesIsOneReportAfterTheQuietPeriod) {
    TempDir dir;
    // Written before the watcher starts, so that its creation is not part of the burst.
    write_file(dir / "n/plan.txt", "v0");
    Recorder rec;
    auto w = NotesWatcher::start(dir / "n", rec.callback());
    ASSERT_TRUE(w.ok()) << w.error().full();
    Clock::time_point last;
    for (int i = 1; i <= 10; ++i) {
        last = Clock::now();  // the save's events all come after this
        ASSERT_TRUE(storage::atomic_write(dir / "n/plan.txt", "v" + std::to_string(i)).ok());
        // The saves make one report only as long as this gap is shorter than QUIET_PERIOD, because
        // each save has to restart the wait.
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(rec.wait_for_calls(1));
    // The temp file behind each atomic write has an ignored name, so only the target appears.
    EXPECT_EQ(rec.paths(0), std::vector<std::string>{"plan.txt"});
    auto delay = rec.time(0) - last;
    // The clock was read before the tenth save, so the measured delay can only be longer than the
    // true one and the lower bound holds.
    EXPECT_GE(delay, QUIET_PERIOD);
    EXPECT_LT(delay, QUIET_PERIOD + 2s);  // generous: a loaded machine
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(rec.count(), 1u);
}

TEST(NotesWatcher, IgnoredNamesAndReadsReportNothing) {
    TempDir dir;
    write_file(dir / "n/a.txt", "text");
    Recorder rec;
    auto w = NotesWatcher::start(dir / "n", rec.callback());
    ASSERT_TRUE(w.ok());
    write_file(dir / "n/.DS_Store", "x");
    write_file(dir / "n/x.swp", "x");
    // Reading the note causes access events, which must not lead to a report.
    EXPECT_EQ(test::read_file(dir / "n/a.txt"), "text");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(rec.count(), 0u);

    write_file(dir / "n/b.txt", "x");
    write_file(dir / "n/.DS_Store", "y");
    ASSERT_TRUE(rec.wait_for_calls(1));
    EXPECT_EQ(rec.paths(0), std::vector<std::string>{"b.txt"});
}

TEST(NotesWatcher, NewAndMovedInFoldersAreWatched) {
    TempDir dir;
    fs::create_directories(dir / "n");
    write_file(dir / "outside/moved/inner/f.txt", "x");
    Recorder rec;
    auto w = NotesWatcher::start(dir / "n", rec.callback());
    ASSERT_TRUE(w.ok());

    fs::create_directories(dir / "n/a/b/c");
    // inotify watches single folders, not trees. This file may be written before the new folders
    // have watches, so the watcher has to look inside them to find it.
    write_file(dir / "n/a/b/c/deep.txt", "x");
    // The move gives an event for "moved" alone; the file inside was never touched, yet it has to
    // be reported too.
    fs::rename(dir / "outside/moved", dir / "n/moved");
    ASSERT_TRUE(rec.wait_for_calls(1));
    auto first = rec.paths(0);
    // Looks for single names because the folders in between may be listed as well.
    for (const char* want : {"a", "a/b/c/deep.txt", "moved", "moved/inner/f.txt"})
        EXPECT_NE(std::find(first.begin(), first.end(), want), first.end()) << want;

    // Later changes deep inside both are seen as well.
    write_file(dir / "n/a/b/c/deep.txt", "changed");
    write_file(dir / "n/moved/inner/f.txt", "changed");
    ASSERT_TRUE(rec.wait_for_calls(2));
    EXPECT_EQ(rec.paths(1), (std::vector<std::string>{"a/b/c/deep.txt", "moved/inner/f.txt"}));

    // A folder moved away is no longer reported under its old name.
    fs::rename(dir / "n/moved", dir / "outside/back");
    ASSERT_TRUE(rec.wait_for_calls(3));
    EXPECT_EQ(rec.paths(2), std::vector<std::string>{"moved"});
    // An inotify watch follows the folder, not its path. One left in place would still report this
    // change under the old name.
    write_file(dir / "outside/back/inner/f.txt", "again");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(rec.count(), 3u);
}

TEST(NotesWatcher, RootChangeReportsAnEmptyList) {
    TempDir dir;
    fs::create_directories(dir / "n");
    Recorder rec;
    auto w = NotesWatcher::start(dir / "n", rec.callback());
    ASSERT_TRUE(w.ok());
    // Changes the attributes of the watched folder itself, for which there is no relative path to
    // report.
    fs::permissions(dir / "n", fs::perms::owner_all | fs::perms::group_read);
    ASSERT_TRUE(rec.wait_for_calls(1));
    EXPECT_TRUE(rec.paths(0).empty());
}

TEST(NotesWatcher, QueueOverflowGivesADirtyBatch) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    // The test has to write more events than the queue holds, so it is skipped when that number is
    // unknown or too large.
    if (!(limit_file >> limit) || limit <= 0 || limit > 200000) GTEST_SKIP() << "unknown queue size";
    TempDir dir;
    fs::create_directories(dir / "n");
    Recorder rec;
    auto w = NotesWatcher::start(dir / "n", rec.callback());
    ASSERT_TRUE(w.ok());
    // Hold the watcher thread in its callback while the kernel queue fills
    // with changes to ignored names, which alone would report nothing.
    rec.block(true);
    write_file(dir / "n/first.txt", "x");
    // Waits past the quiet period, so that the first report is under way and the watcher is stuck
    // in the callback.
    std::this_thread::sleep_for(QUIET_PERIOD + 300ms);
    // Two files are needed because inotify merges an event with an identical one just before it.
    // Writes to a single file would never fill the queue.
    int fds[2] = {::open((dir / "n/a.swp").c_str(), O_WRONLY | O_CREAT, 0600),
                  ::open((dir / "n/b.swp").c_str(), O_WRONLY | O_CREAT, 0600)};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    // Alternates between the files, so each write adds its own event until the queue is full and
    // the kernel drops the rest.
    for (long i = 0; i < limit + 100; ++i) ASSERT_EQ(::write(fds[i % 2], "x", 1), 1);
    ::close(fds[0]);
    ::close(fds[1]);
    rec.block(false);
    ASSERT_TRUE(rec.wait_for_calls(2));
    EXPECT_EQ(rec.paths(0), std::vector<std::string>{"first.txt"});
    // After an overflow it is not known what changed, so the report comes with an empty list.
    EXPECT_TRUE(rec.paths(1).empty());
}

TEST(NotesWatcher, DroppingEndsWithoutLaterReports) {
    TempDir dir;
    fs::create_directories(dir / "n");
    Recorder rec;
    {
        auto w = NotesWatcher::start(dir / "n", rec.callback());
        ASSERT_TRUE(w.ok());
        write_file(dir / "n/pending.txt", "x");
        // Long enough for the event to arrive but meant to end within the quiet period, so the
        // batch is still waiting when the watcher is destroyed.
        std::this_thread::sleep_for(200ms);
    }
    // The burst in progress was handed over when the watcher went away.
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_EQ(rec.paths(0), std::vector<std::string>{"pending.txt"});
    write_file(dir / "n/after.txt", "x");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(rec.count(), 1u);
}

// inotify_add_watch until `allowed` watches were given, then the
// system's limit (ENOSPC), as when other programs took the rest.
platform::AddWatch limited_to(int allowed) {
    // Shared, so that copies of the returned function count together and the counter outlives this
    // call.
    auto given = std::make_shared<std::atomic<int>>(0);
    return [given, allowed](int fd, const char* path, std::uint32_t mask) {
        // fetch_add returns the count before the call: with 2 allowed, the calls that see 0 and 1
        // pass and the third fails.
        if (given->fetch_add(1) >= allowed) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    };
}

TEST(NotesWatcher, AFolderBeyondTheLimitIsCountedBeforeItsBatchArrives) {
    struct Case {
        const char* name;
        int allowed;                        // watches the system gives
        std::size_t unwatched_at_start;     // folders left out at start
    };
    // At the start n and n/old need a watch each. With 2 allowed both get one and only n/new is
    // refused, so the count goes from 0 to 1. With 1 allowed n/old is refused at once and n/new
    // later, so it goes from 1 to 2.
    const Case cases[] = {
        {"the limit is reached after the start", 2, 0},
        {"the limit is reached at the start", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "n/old");
        Recorder rec;
        std::optional<NotesWatcher> w;
        auto started = NotesWatcher::start(dir / "n", rec.callback(), limited_to(c.allowed));
        ASSERT_TRUE(started.ok()) << started.error().full();
        // Moves the running watcher out of its result; the reports below show that it keeps
        // working after the move.
        w.emplace(std::move(*started));
        EXPECT_EQ(w->unwatched_folders(), c.unwatched_at_start);

        fs::create_directories(dir / "n/new");
        ASSERT_TRUE(rec.wait_for_calls(1));
        EXPECT_EQ(rec.paths(0), std::vector<std::string>{"new"});
        // Read as soon as the report is in, so the watcher has to raise the count before it calls
        // back.
        EXPECT_EQ(w->unwatched_folders(), c.unwatched_at_start + 1);
        // What happens inside the folder left out goes unseen.
        write_file(dir / "n/new/inside.txt", "x");
        std::this_thread::sleep_for(kSettle);
        EXPECT_EQ(rec.count(), 1u);
    }
}

TEST(NotesWatcher, MissingFolderIsAnError) {
    TempDir dir;
    Recorder rec;
    auto w = NotesWatcher::start(dir / "missing", rec.callback());
    ASSERT_FALSE(w.ok());
    // The error has to name the folder, not just give the system's reason.
    EXPECT_NE(w.error().full().find("missing"), std::string::npos);
}

}  // namespace
}  // namespace velmora::notes::watcher
