// A recursive watch of one folder tree through inotify. Folders that are
// created or moved in are watched as they appear (and what they already
// hold is reported as created); folders that are moved away stop being
// watched. A kernel queue overflow is reported as one Other event on the
// root, since any change may have been lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

enum class FsEventKind { Any, Access, Create, Modify, Remove, Other };

struct FsEvent {
    FsEventKind kind = FsEventKind::Any;
    std::vector<std::filesystem::path> paths;  // absolute
};

// How one folder is put under watch: inotify_add_watch's contract (a
// watch descriptor, or -1 with errno set). A test puts a failure here.
using AddWatch = std::function<int(int fd, const char* path, std::uint32_t mask)>;

class InotifyTree {
public:
    // Watches `root` and every folder below it (symbolic links are not
    // followed). Fails when the root itself cannot be watched; a subfolder
    // that cannot be watched (the system's limit on watches, most often)
    // is logged, counted and left out. None: inotify_add_watch.
    static Result<std::unique_ptr<InotifyTree>> open(const std::filesystem::path& root, AddWatch add_watch = {});
    ~InotifyTree();
    InotifyTree(const InotifyTree&) = delete;
    InotifyTree& operator=(const InotifyTree&) = delete;

    // Readable when events are queued (non-blocking descriptor, for poll).
    int fd() const { return fd_; }

    // Reads everything queued and appends the events in order.
    void read_events(std::vector<Result<FsEvent>>& out);

    // Number of folders watched at the moment.
    std::size_t watched_folders() const { return paths_.size(); }
    // Folders that exist but could not be put under watch since the start
    // (the system's limit of watches, most often): changes inside them go
    // unreported. Any thread.
    std::size_t missed_folders() const { return missed_.load(); }

private:
    InotifyTree(int fd, std::filesystem::path root, AddWatch add_watch)
        : fd_(fd), root_(std::move(root)), add_watch_(std::move(add_watch)) {}
    Status watch_one(const std::filesystem::path& dir, bool is_root);
    // Watches dir and its subfolders; when `report` is set, appends a
    // Create event for each entry found below dir.
    void watch_tree(const std::filesystem::path& dir, std::vector<Result<FsEvent>>* report);
    void unwatch_tree(const std::filesystem::path& dir);

    // Watches `dir` (not the root) or counts it as missed.
    void watch_or_miss(const std::filesystem::path& dir, bool& watched);
    int fd_;
    std::atomic<std::size_t> missed_{0};
    std::filesystem::path root_;
    AddWatch add_watch_;
    std::unordered_map<int, std::filesystem::path> paths_;  // watch descriptor -> folder
};

}  // namespace velmora::platform
