#include "sync/local_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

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

namespace {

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

// The key of `name` inside `parent`: the parent's key, "/" and the name
// lower-cased (the name alone at the top), built in one string.
std::string child_key(const Folder& parent, std::string_view name) {
    std::string key;
    key.reserve(parent.key.size() + 1 + name.size());
    if (parent.path) {
        key = parent.key;
        key.push_back('/');
    }
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return key += notes::paths::lower_key(name);
    for (char c : name) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return key;
}

// One scan: the walk calls `visit` for every entry and `walk_error` for
// every folder it cannot list; the snapshot grows as they go.
class Scanner {
public:
    Scanner(const HashCache& cache, std::uint64_t max_file_bytes)
        : logger_(log::get("velmora::sync::local_scan")), cache_(cache), euid_(::geteuid()) {
        snap.max_file_bytes = max_file_bytes;
        snap.items.reserve(cache.size() + cache.size() / 8);
        snap.cache_rows.reserve(cache.size());
    }

    LocalSnapshot snap;
    // The listing of the notes folder itself broke off: every note not
    // yet listed is unknown, so there is no snapshot at all.
    int root_error = 0;

    void walk_error(std::string_view rel, int err) {
        logger_->warn("scan: {}: {}", rel, std::strerror(err));
        if (rel.empty()) root_error = err;
        if (auto p = RelPath::from_stored(rel)) unreadable(std::move(*p), err);
        else tell(NoticeKind::Unreadable, rel, std::strerror(err));
    }

    // Whether the walk goes into the entry (meaningful for folders only).
    bool visit(const WalkEntry& e) {
        if (!scan_filter(e.name)) {
            if (e.type == EntryType::Folder && e.name.starts_with(notes::storage::CASE_RENAME_PREFIX))
                note_parked(e);
            return false;
        }
        // A name that is not text cannot be a note path (nor anything below it).
        if (!utils::is_valid_utf8(e.name)) {
            tell(NoticeKind::NameNotText, e.rel_path, {});
            return false;
        }
        const Folder* parent = parent_of(e);
        if (parent == nullptr) return false;
        RelPath path = RelPath::child_of(parent->path, e.name);
        if (e.type == EntryType::Symlink) {
            tell(NoticeKind::Link, path.str(), {});
            snap.links.push_back(std::move(path));
            return false;
        }
        std::string key = child_key(*parent, e.name);
        if (e.type == EntryType::Folder) folders_.emplace(std::string(e.rel_path), Folder{path, key});
        if (auto held = snap.items.find(key); held != snap.items.end()) {
            tell(NoticeKind::CaseClash, path.str(), held->second.path.str());
            snap.case_clashes.push_back(std::move(path));
            return true;  // its contents are scanned all the same
        }
        if (e.type == EntryType::Folder) {
            snap.items.emplace(std::move(key), LocalItem{std::move(path), {}, {}, 0, true, false});
            return true;
        }
        if (e.type == EntryType::File) take_file(e, std::move(path), std::move(key));
        // A listing without types whose lstat failed: the entry exists
        // but nothing is known about it.
        else if (e.type == EntryType::Unknown) unreadable(std::move(path), EIO);
        return false;
    }

private:
    // The user is told of every item left out (once, by the engine).
    void tell(NoticeKind kind, std::string_view shown, std::string detail) {
        snap.notices.push_back(Notice{kind, utils::to_utf8_lossy(shown), std::move(detail)});
    }
    void unreadable(RelPath path, int err) {
        tell(NoticeKind::Unreadable, path.str(), std::strerror(err));
        snap.unreadable.push_back(std::move(path));
    }
    void unreadable_file(RelPath path, int err) {
        logger_->warn("scan: cannot read {}: {}", path.str(), std::strerror(err));
        unreadable(std::move(path), err);
    }

    // The folder the entry lies in; null when that folder was left out.
    const Folder* parent_of(const WalkEntry& e) const {
        if (e.parent_rel.empty()) return &top_;
        auto it = folders_.find(e.parent_rel);
        return it == folders_.end() ? nullptr : &it->second;
    }

    // A case-only rename half-way: its items wait in a parking folder, and
    // their paths are neither here nor gone.
    void note_parked(const WalkEntry& e) {
        const Folder* parent = parent_of(e);
        if (parent == nullptr) return;
        for (const std::string& held : parked_names(e.dir_fd, e.name))
            if (utils::is_valid_utf8(held)) snap.in_flight.push_back(RelPath::child_of(parent->path, held));
    }

    void take_file(const WalkEntry& e, RelPath path, std::string key) {
        // The walk's names end where its path text ends, so `name` is a
        // NUL-terminated C string.
        const char* name = e.name.data();
        struct stat st;
        if (::fstatat(e.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) unreadable(std::move(path), errno);
            return;
        }
        if (!S_ISREG(st.st_mode)) return;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > snap.max_file_bytes) {
            snap.items.emplace(std::move(key), LocalItem{std::move(path), {}, {}, size, false, true});
            return;
        }
        std::optional<database::CachedHash> hash = digests(e.dir_fd, name, path, st);
        if (!hash) {
            const int err = errno;
            if (err != ENOENT) unreadable_file(std::move(path), err);  // ENOENT: gone since the listing
            return;
        }
        snap.cache_rows.emplace_back(path.str(), *hash);
        snap.items.emplace(std::move(key), LocalItem{std::move(path), std::move(hash->sha256),
                                                     std::move(hash->md5), size, false, false});
    }

    // The file's digests: from the cache when its size and time are those
    // cached (and the time is known), else from its bytes. None with errno
    // set when the file cannot be read.
    std::optional<database::CachedHash> digests(int dir_fd, const char* name, const RelPath& path,
                                                const struct stat& st) {
        const auto size = static_cast<std::int64_t>(st.st_size);
        const std::int64_t mtime = mtime_ns_of(st);
        auto hit = cache_.find(path.str());
        if (hit != cache_.end() && mtime != 0 && hit->second.size == size && hit->second.mtime_ns == mtime) {
            // Taking away read permission leaves size and time as they
            // were: the digests are only as good as the file's readability.
            if (!readable(dir_fd, name, st)) return std::nullopt;
            return hit->second;
        }
        if (!read_file(dir_fd, name, content_)) return std::nullopt;
        auto fresh = utils::hash_bytes(content_);
        return database::CachedHash{size, mtime, std::move(fresh.sha256), std::move(fresh.md5)};
    }

    // Whether the file may be read, as faccessat with AT_EACCESS answers.
    // The owner's read bit settles it for our own files (an access list
    // never narrows the owner's bits) without one more system call.
    bool readable(int dir_fd, const char* name, const struct stat& st) const {
        if (st.st_uid == euid_ && (st.st_mode & S_IRUSR) != 0) return true;
        return ::faccessat(dir_fd, name, R_OK, AT_EACCESS) == 0;
    }

    std::shared_ptr<spdlog::logger> logger_;
    const HashCache& cache_;
    const uid_t euid_;
    std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders_;
    const Folder top_{};
    std::string content_;  // the bytes of the file being hashed, reused
};

}  // namespace

Result<LocalSnapshot> scan(const std::filesystem::path& notes_dir, const HashCache& cache,
                           std::uint64_t max_file_bytes) {
    struct stat root_st;
    if (::stat(notes_dir.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode))
        return Error(fmt::format("notes folder {} is missing", notes_dir.string()));

    Scanner scanner(cache, max_file_bytes);
    TreeWalker walker;
    walker.on_error = [&](std::string_view rel, int err) { scanner.walk_error(rel, err); };
    walker.visit = [&](const WalkEntry& e) { return scanner.visit(e); };
    int err = walk_tree(notes_dir.string(), walker);
    if (err == 0) err = scanner.root_error;
    if (err != 0) return Error::from_errno(fmt::format("cannot list notes folder {}", notes_dir.string()), err);
    return std::move(scanner.snap);
}

}  // namespace velmora::sync::local_scan
