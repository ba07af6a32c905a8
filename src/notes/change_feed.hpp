// What the folder watcher has seen, for a reader on another thread (the
// sync engine): whether anything in the notes folder may have changed
// between two moments, and where. "Unchanged" is answered only while a
// watcher of that folder is attached and has lost nothing; every doubt (no
// watcher, a watcher started or stopped in between, a kernel queue
// overflow, an error, another folder now at the watched path) counts as a
// change of everything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::notes {

class ChangeFeed {
public:
    // A moment to compare a later one with.
    struct Mark {
        std::uint64_t generation = 0;
        bool watched = false;  // a watcher of the asked folder was attached
    };

    // Takes in what the kernel already queued for the watcher, then marks
    // this moment for `folder`.
    Mark mark(const std::filesystem::path& folder);
    // True only when `since` was taken while `folder` was watched and no
    // change came after it, counting every change the kernel queued before
    // this call; any start or stop of a watcher in between counts as one.
    bool unchanged_since(const Mark& since, const std::filesystem::path& folder);

    // Where the folder changed after a mark. Paths are relative to the
    // watched folder, components joined by "/", bytes as the file system
    // gave them; "" is the watched folder itself.
    struct Changes {
        // Anything may have changed (every doubt of unchanged_since, or
        // more changed places than the feed keeps).
        bool everything = true;
        // Folders whose own entries changed: a name in them created,
        // removed, renamed, written or its attributes changed. Ascending.
        std::vector<std::string> folders;
        // The names those events were about (a file, or a folder made,
        // moved in, moved away or changed itself). Ascending.
        std::vector<std::string> items;

        bool none() const { return !everything && folders.empty() && items.empty(); }
    };
    // What changed after `since` in `folder`, counting every change the
    // kernel queued before this call.
    Changes changes_since(const Mark& since, const std::filesystem::path& folder);

    // Changed places kept at most; past it a change counts as a change of
    // everything.
    static constexpr std::size_t MAX_PLACES = 20000;

    // ---- the watcher's side
    // Reads the watcher's queued events into the feed, on the caller's thread.
    using Settle = std::function<void()>;
    // A watcher of `folder` began; the returned ticket detaches it.
    std::uint64_t attach(const std::filesystem::path& folder, Settle settle);
    // The watcher holding `ticket` stopped or failed (a later one stays).
    void detach(std::uint64_t ticket);
    // A change whose place is not known, or an overflow (any number of
    // changes): everything may have changed.
    void changed();
    // One change of the item at `rel` below the watched folder (not the
    // folder itself): the item and the folder holding it changed.
    void changed_at(std::string_view rel);
    // The attached watcher no longer sees every change (a folder it could
    // not watch): nothing is known until a watcher is attached again.
    void lost();

private:
    // Reads the watcher's queued events into the feed.
    void settle();
    std::uint64_t settled_generation();
    // Whether the attached watcher holds the folder at `folder` now.
    // REQUIRES: mutex_ held
    bool watching(const std::filesystem::path& folder) const;

    std::mutex settle_mutex_;  // held while `settle_` runs; attach and detach wait for it
    Settle settle_;
    std::mutex mutex_;  // the fields below
    std::filesystem::path folder_;
    std::uint64_t device_ = 0, inode_ = 0;  // of the folder the watcher holds
    std::uint64_t ticket_ = 0;  // of the attached watcher, 0 when none
    bool complete_ = false;     // the attached watcher sees every change
    std::uint64_t last_ticket_ = 0;
    std::uint64_t generation_ = 0;
    // The latest change of everything, and of each place since then, by
    // the generation it brought.
    std::uint64_t everything_at_ = 0;
    std::map<std::string, std::uint64_t, std::less<>> folders_at_, items_at_;
    // Counts a change of everything. REQUIRES: mutex_ held
    void everything_changed();
};

}  // namespace velmora::notes
