#include "sync/scan_visitor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "notes/storage.hpp"
#include "utils/hash.hpp"
#include "utils/log.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::local_scan {
namespace {

using notes::paths::RelPath;

std::int64_t mtime_ns_of(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The entry's metadata as the walk read it ahead, else as read now: 0, or
// the errno of the call.
int lstat_of(const WalkEntry& e, struct stat& out) {
    if (e.stat != nullptr) {
        if (e.stat->err == 0) out = e.stat->st;
        return e.stat->err;
    }
    return ::fstatat(e.dir_fd, e.name.data(), &out, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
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

// The key of `name` inside a folder of key `parent_key` (`top`: the notes
// folder itself): the parent's key, "/" and the name lower-cased, built
// in one string.
std::string child_key(bool top, const std::string& parent_key, std::string_view name) {
    std::string key;
    key.reserve(parent_key.size() + 1 + name.size());
    if (!top) {
        key = parent_key;
        key.push_back('/');
    }
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return key += notes::paths::lower_key(name);
    for (char c : name) key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return key;
}

// The folder an entry's path text lies in ("" for the notes folder).
std::string_view parent_text(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool below(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// Drops the unknown items and notices whose path text `gone` says so.
template <typename Gone>
void forget_unknown(LocalSnapshot& snap, Gone gone) {
    for (auto* list : {&snap.unreadable, &snap.links, &snap.in_flight})
        std::erase_if(*list, [&](const RelPath& p) { return gone(p.str()); });
    std::erase_if(snap.notices, [&](const Notice& n) { return gone(n.path); });
}

bool same_row(const LocalItem& before, const database::CachedHash& row) {
    return !before.is_folder && !before.too_large && before.size == static_cast<std::uint64_t>(row.size) &&
           before.mtime_ns == row.mtime_ns && before.inode == row.inode && before.sha256 == row.sha256.view() &&
           before.md5 == row.md5.view();
}

}  // namespace

void move_item(ItemMap& from, ItemMap::iterator it, ItemMap& to) {
    to.try_emplace(it->first, std::move(it->second));
    from.erase(it);
}

void take_out_below(LocalSnapshot& snap, RescanState& state, std::string_view key, std::string_view path) {
    for (auto it = snap.items.begin(); it != snap.items.end();) {
        const auto next = std::next(it);
        if (below(it->first, key)) move_item(snap.items, it, state.before);
        it = next;
    }
    forget_unknown(snap, [&](std::string_view p) { return below(p, path); });
}

void forget_entries_of(LocalSnapshot& snap, std::string_view path) {
    forget_unknown(snap, [&](std::string_view p) { return p == path || (!p.empty() && parent_text(p) == path); });
}

ScanVisitor::ScanVisitor(LocalSnapshot& snap, const HashCache* cache, RescanState* rescan)
    : snap_(snap), logger_(log::get("velmora::sync::local_scan")), cache_(cache), rescan_(rescan),
      euid_(::geteuid()) {
    if (cache_ != nullptr) cache_index_.emplace(*cache_);
}

ScanVisitor::~ScanVisitor() = default;

void ScanVisitor::walk_error(std::string_view rel, int err) {
    logger_->warn("scan: {}: {}", rel, std::strerror(err));
    if (rel.empty()) root_error = err;
    if (auto p = RelPath::from_stored(rel)) unreadable(std::move(*p), err);
    else tell(NoticeKind::Unreadable, rel, std::strerror(err));
}

void ScanVisitor::start_in(const RelPath& path, std::string key) {
    folders_.emplace(path.str(), Folder{path, std::move(key)});
}

bool ScanVisitor::visit(const WalkEntry& e) {
    if (!scan_filter(e.name)) {
        if (e.type == EntryType::Folder && e.name.starts_with(notes::storage::CASE_RENAME_PREFIX)) note_parked(e);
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
        snap_.links.push_back(std::move(path));
        return false;
    }
    std::string key = child_key(!parent->path, parent->key, e.name);
    if (e.type == EntryType::Folder) folders_.emplace(std::string(e.rel_path), Folder{path, key});
    // One lookup both finds a case twin met earlier and makes the item's
    // place; key and path stay as they are when the twin is there.
    auto [slot, added] = snap_.items.try_emplace(std::move(key), std::move(path));
    if (!added) {
        tell(NoticeKind::CaseClash, path.str(), slot->second.path.str());
        snap_.case_clashes.push_back(std::move(path));
        return true;  // its contents are scanned all the same
    }
    LocalItem& item = slot->second;
    if (e.type == EntryType::Folder) {
        item.is_folder = true;
        const bool enter = enter_folder(e, item.path, slot->first);
        placed(slot->first, item, nullptr);
        return enter;
    }
    // Nothing below adds items, so `slot` still points at the item.
    if (e.type == EntryType::File && take_file(e, slot->first, item)) return false;
    // A listing without types whose lstat failed: the entry exists but
    // nothing is known about it.
    if (e.type == EntryType::Unknown) unreadable(std::move(item.path), EIO);
    snap_.items.erase(slot);
    return false;
}

// A whole scan goes into every folder. A rescan goes into a folder it
// meets again only when its contents are not in the snapshot: a folder
// new here, one that took the place of another (a file, another spelling),
// one whose event named it, or any folder inside one read whole.
bool ScanVisitor::enter_folder(const WalkEntry& e, const RelPath& path, const std::string& key) {
    if (rescan_ == nullptr) return true;
    const auto before = rescan_->before.find(key);
    const bool known = before != rescan_->before.end() && before->second.is_folder && before->second.path == path;
    if (known && !rescan_->touched.count(path.str()) && !rescan_->whole.count(e.parent_rel)) return false;
    // What the snapshot held below it is listed again, or gone.
    if (before != rescan_->before.end() && before->second.is_folder)
        take_out_below(snap_, *rescan_, key, before->second.path.str());
    rescan_->whole.insert(path.str());
    return true;
}

void ScanVisitor::tell(NoticeKind kind, std::string_view shown, std::string detail) {
    snap_.notices.push_back(Notice{kind, utils::to_utf8_lossy(shown), std::move(detail)});
}

void ScanVisitor::unreadable(RelPath path, int err) {
    tell(NoticeKind::Unreadable, path.str(), std::strerror(err));
    snap_.unreadable.push_back(std::move(path));
}

void ScanVisitor::unreadable_file(RelPath path, int err) {
    logger_->warn("scan: cannot read {}: {}", path.str(), std::strerror(err));
    unreadable(std::move(path), err);
}

const ScanVisitor::Folder* ScanVisitor::parent_of(const WalkEntry& e) {
    if (e.parent_rel.empty()) return &top_;
    // A folder's entries come one after another, broken only by the
    // contents of its subfolders.
    if (last_parent_ != nullptr && e.parent_rel == last_parent_rel_) return last_parent_;
    auto it = folders_.find(e.parent_rel);
    if (it == folders_.end()) return nullptr;
    last_parent_rel_.assign(e.parent_rel);
    last_parent_ = &it->second;
    return last_parent_;
}

// A case-only rename half-way: its items wait in a parking folder, and
// their paths are neither here nor gone.
void ScanVisitor::note_parked(const WalkEntry& e) {
    const Folder* parent = parent_of(e);
    if (parent == nullptr) return;
    for (const std::string& held : parked_names(e.dir_fd, e.name))
        if (utils::is_valid_utf8(held)) snap_.in_flight.push_back(RelPath::child_of(parent->path, held));
}

bool ScanVisitor::take_file(const WalkEntry& e, const std::string& key, LocalItem& item) {
    // The walk's names end where its path text ends, so `name` is a
    // NUL-terminated C string.
    const char* name = e.name.data();
    look_ahead(e, item.path);
    struct stat st;
    if (const int err = lstat_of(e, st); err != 0) {
        if (err != ENOENT) unreadable(std::move(item.path), err);
        return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
    item.size = static_cast<std::uint64_t>(st.st_size);
    item.inode = static_cast<std::uint64_t>(st.st_ino);
    if (item.size > snap_.max_file_bytes) {
        item.too_large = true;
        item.mtime_ns = mtime_ns_of(st);
        placed(key, item, nullptr);
        return true;
    }
    const database::CachedHash* hash = digests(e.dir_fd, name, item.path, key, st);
    if (hash == nullptr) {
        const int err = errno;
        if (err != ENOENT) unreadable_file(std::move(item.path), err);  // ENOENT: gone since the listing
        return false;
    }
    item.sha256 = hash->sha256.view();
    item.md5 = hash->md5.view();
    item.mtime_ns = hash->mtime_ns;
    placed(key, item, hash);
    return true;
}

// The file's digests: from the cache when its size, time and inode number
// are those cached (and the time is known), else from its bytes. Null with errno set
// when the file cannot be read; valid until the next call.
const database::CachedHash* ScanVisitor::digests(int dir_fd, const char* name, const RelPath& path,
                                                 const std::string& key, const struct stat& st) {
    const auto size = static_cast<std::int64_t>(st.st_size);
    const std::int64_t mtime = mtime_ns_of(st);
    const auto inode = static_cast<std::uint64_t>(st.st_ino);
    const database::CachedHash* hit = cached(path, key);
    if (hit != nullptr && mtime != 0 && hit->size == size && hit->mtime_ns == mtime && hit->inode == inode) {
        // Taking away read permission leaves size and time as they were:
        // the digests are only as good as the file's readability.
        return readable(dir_fd, name, st) ? hit : nullptr;
    }
    if (!read_file(dir_fd, name, content_)) return nullptr;
    auto fresh = utils::hash_bytes(content_);
    fresh_ = database::CachedHash{size, mtime, fresh.sha256, fresh.md5, inode};
    return &fresh_;
}

// The cached digests of the file at `path`: the cache's row of that exact
// path text, or in a rescan the item listed before under that exact path.
const database::CachedHash* ScanVisitor::cached(const RelPath& path, const std::string& key) {
    if (cache_index_) return cache_index_->find(path.str(), path_hash_);
    if (rescan_ == nullptr) return nullptr;
    auto before = rescan_->before.find(key);
    if (before == rescan_->before.end()) return nullptr;
    const LocalItem& item = before->second;
    if (item.is_folder || item.too_large || item.path != path) return nullptr;
    from_before_ = database::CachedHash{static_cast<std::int64_t>(item.size), item.mtime_ns, item.sha256, item.md5,
                                        item.inode};
    return &from_before_;
}

// The row of this file was asked for when the entry before it was taken;
// reading the file's metadata takes long enough for both to arrive.
void ScanVisitor::look_ahead(const WalkEntry& e, const RelPath& path) {
    if (!cache_index_) return;
    path_hash_ = HashCacheIndex::hash_of(path.str());
    cache_index_->prefetch_row(path_hash_);
    if (e.next_name.empty()) return;
    const std::string_view folder = std::string_view(path.str()).substr(0, path.str().size() - e.name.size());
    ahead_.assign(folder);
    ahead_.append(e.next_name);
    cache_index_->prefetch_slot(HashCacheIndex::hash_of(ahead_));
}

// Whether the file may be read, as faccessat with AT_EACCESS answers. The
// owner's read bit settles it for our own files (an access list never
// narrows the owner's bits) without one more system call.
bool ScanVisitor::readable(int dir_fd, const char* name, const struct stat& st) const {
    if (st.st_uid == euid_ && (st.st_mode & S_IRUSR) != 0) return true;
    return ::faccessat(dir_fd, name, R_OK, AT_EACCESS) == 0;
}

void ScanVisitor::placed(const std::string& key, const LocalItem& item, const database::CachedHash* row) {
    if (rescan_ == nullptr) return;
    auto found = rescan_->before.find(key);
    if (found == rescan_->before.end()) {
        if (row != nullptr) rescan_->rows.emplace_back(item.path.str(), *row);
        return;
    }
    const auto held = rescan_->before.extract(found);
    const LocalItem& old = held.mapped();
    if (row != nullptr && !(old.path == item.path && same_row(old, *row)))
        rescan_->rows.emplace_back(item.path.str(), *row);
    // A file in the place of a folder: what the folder held is gone.
    if (old.is_folder && !item.is_folder) take_out_below(snap_, *rescan_, key, old.path.str());
    // The row of the old path text goes unless this file's row took it.
    if (!old.is_folder && !old.too_large && !(row != nullptr && old.path == item.path))
        rescan_->gone.push_back(old.path.str());
}

}  // namespace velmora::sync::local_scan
