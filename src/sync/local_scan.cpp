#include "sync/local_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "notes/storage.hpp"
#include "utils/hash.hpp"
#include "sync/tree_walk.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::local_scan {
namespace {

using notes::paths::RelPath;

std::int64_t mtime_ns_of(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Reads a whole file; false with errno set on failure.
bool read_file(int dir_fd, const char* name, std::string& out) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// The names waiting in the parking folder `park` of `dir_fd`.
std::vector<std::string> parked_names(int dir_fd, std::string_view park) {
    std::vector<std::string> names;
    const std::string park_name(park);
    const int fd = ::openat(dir_fd, park_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return names;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

const LocalItem* LocalSnapshot::get(const RelPath& path) const {
    auto it = items.find(path.key());
    return it == items.end() ? nullptr : &it->second;
}

bool LocalSnapshot::is_unknown(const RelPath& path) const {
    for (const auto* list : {&unreadable, &links, &in_flight, &unmounted})
        for (const RelPath& u : *list)
            if (path.is_within(u)) return true;
    return false;
}

bool LocalSnapshot::has_unknown_within(const RelPath& path) const {
    for (const auto* list : {&unreadable, &links, &in_flight, &unmounted})
        for (const RelPath& u : *list)
            if (u.is_within(path)) return true;
    return false;
}

bool scan_filter(std::string_view name) { return !notes::paths::is_ignored_name(name); }

Result<LocalSnapshot> scan(const std::filesystem::path& notes_dir, const HashCache& cache,
                           std::uint64_t max_file_bytes) {
    auto logger = log::get("velmora::sync::local_scan");
    struct stat root_st;
    if (::stat(notes_dir.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode))
        return Error(fmt::format("notes folder {} is missing", notes_dir.string()));

    LocalSnapshot snap;
    snap.max_file_bytes = max_file_bytes;
    std::string content;

    // The user is told of every item left out (once, by the engine).
    auto tell = [&](NoticeKind kind, std::string_view shown, std::string detail) {
        snap.notices.push_back(Notice{kind, utils::to_utf8_lossy(shown), std::move(detail)});
    };
    auto unreadable = [&](RelPath path, int err) {
        tell(NoticeKind::Unreadable, path.str(), std::strerror(err));
        snap.unreadable.push_back(std::move(path));
    };
    auto mark_unreadable = [&](std::string_view rel, int err) {
        if (auto p = RelPath::from_stored(rel)) unreadable(std::move(*p), err);
        else tell(NoticeKind::Unreadable, rel, std::strerror(err));
    };

    // Folders met so far, by their text below the root: their path and key,
    // so that an entry's path and key are its parent's plus its own name.
    struct Folder {
        std::optional<RelPath> path;
        std::string key;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders;
    const Folder top{};

    // A listing of the notes folder itself that breaks off leaves every
    // note not yet listed unknown: no snapshot at all then.
    int root_error = 0;
    TreeWalker walker;
    walker.on_error = [&](std::string_view rel, int err) {
        logger->warn("scan: {}: {}", rel, std::strerror(err));
        if (rel.empty()) root_error = err;
        mark_unreadable(rel, err);
    };
    walker.visit = [&](const WalkEntry& e) -> bool {
        if (!scan_filter(e.name)) {
            // A case-only rename half-way: the item waits in a parking
            // folder, and its path is neither here nor gone.
            if (e.type == EntryType::Folder && e.name.starts_with(notes::storage::CASE_RENAME_PREFIX)) {
                const Folder* parent = &top;
                if (!e.parent_rel.empty()) {
                    auto it = folders.find(e.parent_rel);
                    if (it == folders.end()) return false;
                    parent = &it->second;
                }
                for (const std::string& held : parked_names(e.dir_fd, e.name))
                    if (utils::is_valid_utf8(held)) snap.in_flight.push_back(RelPath::child_of(parent->path, held));
            }
            return false;
        }
        // A name that is not text cannot be a note path (nor anything below it).
        if (!utils::is_valid_utf8(e.name)) {
            tell(NoticeKind::NameNotText, e.rel_path, {});
            return false;
        }
        const Folder* parent = &top;
        if (!e.parent_rel.empty()) {
            auto it = folders.find(e.parent_rel);
            if (it == folders.end()) return false;
            parent = &it->second;
        }
        RelPath path = RelPath::child_of(parent->path, e.name);
        if (e.type == EntryType::Symlink) {
            tell(NoticeKind::Link, path.str(), {});
            snap.links.push_back(std::move(path));
            return false;
        }
        std::string key = parent->path ? parent->key + "/" + notes::paths::lower_key(e.name)
                                       : notes::paths::lower_key(e.name);
        if (e.type == EntryType::Folder) folders.emplace(std::string(e.rel_path), Folder{path, key});
        if (auto held = snap.items.find(key); held != snap.items.end()) {
            tell(NoticeKind::CaseClash, path.str(), held->second.path.str());
            snap.case_clashes.push_back(std::move(path));
            return true;
        }
        if (e.type == EntryType::Folder) {
            snap.items.emplace(std::move(key), LocalItem{std::move(path), {}, {}, 0, true, false});
            return true;
        }
        if (e.type != EntryType::File) {
            // A listing without types whose lstat failed: the entry exists
            // but nothing is known about it.
            if (e.type == EntryType::Unknown) unreadable(std::move(path), EIO);
            return false;
        }
        const std::string name(e.name);
        struct stat st;
        if (::fstatat(e.dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) unreadable(std::move(path), errno);
            return false;
        }
        if (!S_ISREG(st.st_mode)) return false;
        auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > max_file_bytes) {
            snap.items.emplace(std::move(key), LocalItem{std::move(path), {}, {}, size, false, true});
            return false;
        }
        std::int64_t mtime = mtime_ns_of(st);
        database::CachedHash hash;
        auto hit = cache.find(path.str());
        if (hit != cache.end() && mtime != 0 && hit->second.size == static_cast<std::int64_t>(size) &&
            hit->second.mtime_ns == mtime) {
            // Taking away read permission leaves size and time as they
            // were: the digests are only as good as the file's readability.
            if (::faccessat(e.dir_fd, name.c_str(), R_OK, AT_EACCESS) != 0) {
                const int err = errno;
                if (err == ENOENT) return false;
                logger->warn("scan: cannot read {}: {}", path.str(), std::strerror(err));
                unreadable(std::move(path), err);
                return false;
            }
            hash = hit->second;
        } else {
            if (!read_file(e.dir_fd, name.c_str(), content)) {
                int err = errno;
                if (err == ENOENT) return false;  // vanished since the listing
                logger->warn("scan: cannot read {}: {}", path.str(), std::strerror(err));
                unreadable(std::move(path), err);
                return false;
            }
            auto digests = utils::hash_bytes(content);
            hash.size = static_cast<std::int64_t>(size);
            hash.mtime_ns = mtime;
            hash.sha256 = std::move(digests.sha256);
            hash.md5 = std::move(digests.md5);
        }
        snap.cache_rows.emplace_back(path.str(), hash);
        snap.items.emplace(std::move(key), LocalItem{std::move(path), std::move(hash.sha256),
                                                     std::move(hash.md5), size, false, false});
        return false;
    };

    int err = walk_tree(notes_dir.string(), walker);
    if (err == 0) err = root_error;
    if (err != 0) return Error::from_errno(fmt::format("cannot list notes folder {}", notes_dir.string()), err);
    return snap;
}

}  // namespace velmora::sync::local_scan
