// Tells the application which notes changed on disk, by any hand. Events
// of a burst are gathered until the folder has been quiet for 800 ms and
// then handed to the callback, once, as the changed note paths.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "notes/change_feed.hpp"
#include "notes/paths.hpp"
#include "platform/inotify_tree.hpp"
#include "utils/result.hpp"

namespace velmora::notes::watcher {

using paths::RelPath;

inline constexpr std::chrono::milliseconds QUIET_PERIOD{800};

// The changes of one burst. Dirty once any event touched a name that is
// not ignored; paths holds those that are notes or folders below the root.
struct Batch {
    bool dirty = false;
    std::set<RelPath> paths;
};

// Folds one event into the batch: errors and access events are dropped;
// each path whose last component is an ignored name is skipped; any other
// path makes the batch dirty and joins it when it lies below the root.
void collect_event(Batch& batch, const Result<platform::FsEvent>& event,
                   const std::filesystem::path& root);

class NotesWatcher {
public:
    using Callback = std::function<void(std::vector<RelPath>)>;

    // Watches notes_dir recursively and starts the "notes-watcher" thread,
    // which calls `on_change` (on that thread) once per dirty batch with
    // its paths in byte order, possibly none. Fails when the folder cannot
    // be watched or the thread cannot start. `add_watch`: see InotifyTree.
    static Result<NotesWatcher> start(const std::filesystem::path& notes_dir, Callback on_change,
                                      platform::AddWatch add_watch = {});

    // How many folders, at the start or since, could not be watched (the
    // system's limit on watches reached): outside changes in them go
    // unseen. A folder created inside the notes folder is counted before
    // the batch that reports it is delivered.
    std::size_t unwatched_folders() const;

    NotesWatcher(NotesWatcher&&) noexcept;
    NotesWatcher& operator=(NotesWatcher&&) noexcept;
    // Stops watching: a dirty batch still being gathered is delivered,
    // later events are not, and the thread has ended when this returns.
    ~NotesWatcher();

    // From now on every change read is counted in `changes`, which may
    // also take in the queued events from its reader's thread; the feed is
    // detached when the watcher stops or fails.
    void feed(std::shared_ptr<ChangeFeed> changes);

private:
    struct Impl;
    explicit NotesWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::notes::watcher
