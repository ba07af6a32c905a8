/*
 * Follows a folder tree with inotify, which reports only on direct children, so each folder gets a
 * watch of its own. `paths_` maps each watch descriptor to its folder, and read_events needs it to
 * turn a record's bare name into a full path. Folders that appear later are watched and their
 * contents reported as created; folders moved away lose their watches. A failed watch on the root
 * makes open fail, while one further down is logged and counted in `missed_` if the folder still
 * exists.
 */
#include "platform/inotify_tree.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>

#include "utils/log.hpp"

namespace velmora::platform {
namespace fs = std::filesystem;
namespace {

// IN_ONLYDIR refuses a path that is not a folder, and IN_EXCL_UNLINK silences files that were
// deleted but are still held open.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK |
                                IN_ONLYDIR;

// The first match wins. Both halves of a rename count as Modify, one for the old name and one for
// the new.
FsEventKind kind_of(std::uint32_t mask) {
    if (mask & IN_CREATE) return FsEventKind::Create;
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return FsEventKind::Remove;
    if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
        return FsEventKind::Modify;
    if (mask & (IN_ACCESS | IN_OPEN | IN_CLOSE)) return FsEventKind::Access;
    return FsEventKind::Other;
}

// Compares whole components, so "/n/ab" is not below "/n/a" although the text begins alike.
bool is_below_or_same(const fs::path& p, const fs::path& dir) {
    auto pi = p.begin(), di = dir.begin();
    for (; di != dir.end(); ++di, ++pi)
        if (pi == p.end() || *pi != *di) return false;
    return true;
}

}  // namespace

Result<std::unique_ptr<InotifyTree>> InotifyTree::open(const fs::path& root, AddWatch add_watch) {
    // Non-blocking, because read_events reads until the queue reports EAGAIN.
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return Error::from_errno("starting inotify", errno);
    if (!add_watch) add_watch = ::inotify_add_watch;
    // From here the tree owns `fd`, and the early return below closes it through the destructor.
    std::unique_ptr<InotifyTree> tree(new InotifyTree(fd, root, std::move(add_watch)));
    if (auto st = tree->watch_one(root, true); !st) return std::move(st).error();
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // No report is passed: what exists at the start is not a change.
        if (it->is_directory(ec) && !it->is_symlink(ec)) tree->watch_tree(it->path(), nullptr);
    }
    return tree;
}

InotifyTree::~InotifyTree() { ::close(fd_); }

Status InotifyTree::watch_one(const fs::path& dir, bool is_root) {
    // The root may be reached through a link; folders below it may not.
    std::uint32_t mask = kMask | (is_root ? 0 : IN_DONT_FOLLOW);
    int wd = add_watch_(fd_, dir.c_str(), mask);
    if (wd < 0) return Error::from_errno(fmt::format("watching {}", dir.string()), errno);
    // Watching a folder that already has a watch returns the same descriptor, so this replaces its
    // path with the newest one.
    paths_[wd] = dir;
    return {};
}

void InotifyTree::watch_or_miss(const fs::path& dir, bool& watched) {
    watched = false;
    if (auto st = watch_one(dir, false); !st) {
        // A folder gone again before its watch is no folder to miss.
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(dir, ec))) ++missed_;
        log::get("velmora::notes::watcher")->warn("{}", st.error().full());
        return;
    }
    watched = true;
}

void InotifyTree::watch_tree(const fs::path& dir, std::vector<Result<FsEvent>>* report) {
    // The watch is placed before the folder is listed: an entry made in between may be reported
    // twice, but not missed.
    bool watched = false;
    watch_or_miss(dir, watched);
    if (!watched) return;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (report) report->push_back(FsEvent{FsEventKind::Create, {it->path()}});
        // Kept apart from `ec`, so an entry whose type cannot be read does not end the listing.
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) watch_tree(it->path(), report);
    }
}

// Watches follow the folder, not its name, so without this a folder moved away would go on
// reporting under its old path. It scans all of `paths_`, as the subfolders have watches of their
// own.
void InotifyTree::unwatch_tree(const fs::path& dir) {
    for (auto it = paths_.begin(); it != paths_.end();) {
        if (is_below_or_same(it->second, dir)) {
            ::inotify_rm_watch(fd_, it->first);
            it = paths_.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyTree::read_events(std::vector<Result<FsEvent>>& out) {
    // Room for 64 records with the longest name: with a 16-byte header and NAME_MAX of 255 that is
    // 64 * 272 = 17408 bytes. The alignment is needed for the cast below.
    alignas(inotify_event) char buf[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (true) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Built in place: moving a finished Result here trips a false
            // -Wmaybe-uninitialized in GCC 12 under the sanitizers.
            if (errno != EAGAIN) out.emplace_back(Error::from_errno("reading inotify events", errno));
            return;
        }
        if (n == 0) return;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // `len` includes the padding after the name, so this lands on the next record; `ev`
            // stays valid.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            // Handled before the lookup, because an overflow record belongs to no watch. The
            // events lost may include folder creations, so the tree is walked again for folders
            // without a watch.
            if (ev->mask & IN_Q_OVERFLOW) {
                // Anything may have changed, new folders included.
                out.push_back(FsEvent{FsEventKind::Other, {root_}});
                std::error_code ec;
                for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
                    std::error_code type_ec;
                    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
                    bool known = false;
                    for (const auto& [wd, p] : paths_)
                        if (p == it->path()) { known = true; break; }
                    bool watched = false;
                    // Watches this one folder only, since the iterator itself goes on into its
                    // subfolders.
                    if (!known) watch_or_miss(it->path(), watched);
                }
                continue;
            }
            auto where = paths_.find(ev->wd);
            // The kernel has dropped this watch, after the folder's deletion or after
            // unwatch_tree, which has already erased the entry.
            if (ev->mask & IN_IGNORED) {
                if (where != paths_.end()) paths_.erase(where);
                continue;
            }
            // Records queued before unwatch_tree removed their watch still arrive, and no longer
            // have a path.
            if (where == paths_.end()) continue;
            // A record without a name concerns the watched folder itself.
            fs::path path = ev->len ? where->second / ev->name : where->second;
            out.push_back(FsEvent{kind_of(ev->mask), {path}});
            if (ev->mask & IN_ISDIR) {
                // Files may have been put into the new folder before its watch existed, so
                // watch_tree adds its contents to `out`. A folder renamed inside the tree is
                // unwatched under its old path and watched again here under the new one.
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) watch_tree(path, &out);
                else if (ev->mask & IN_MOVED_FROM) unwatch_tree(path);
            }
        }
    }
}

}  // namespace velmora::platform
