#include "sync/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace velmora::sync {
namespace {

EntryType entry_type_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryType::File;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
    return EntryType::Other;
}

EntryType from_d_type(unsigned char t) {
    switch (t) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Folder;
        case DT_LNK: return EntryType::Symlink;
        case DT_UNKNOWN: return EntryType::Unknown;
        default: return EntryType::Other;
    }
}

// The type of an entry the listing could not tell (`listed` Unknown) from
// its metadata, read ahead (`stat`) or now; Unknown when that fails.
EntryType settled_type(EntryType listed, int dir_fd, const char* name, const EntryStat* stat) {
    if (listed != EntryType::Unknown) return listed;
    if (stat != nullptr) return stat->err == 0 ? entry_type_of(stat->st) : EntryType::Unknown;
    struct stat st;
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? entry_type_of(st) : EntryType::Unknown;
}

constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder's listing: its names one after another, each ended by a NUL,
// so that a listing costs a few allocations however many names it holds.
struct Listing {
    std::string names;
    std::vector<std::pair<std::size_t, EntryType>> entries;  // start in `names`, type

    std::string_view name(std::size_t i) const {
        const std::size_t from = entries[i].first;
        const std::size_t end = i + 1 < entries.size() ? entries[i + 1].first - 1 : names.size() - 1;
        return std::string_view(names).substr(from, end - from);
    }
};

// Lists one folder fully before any of its entries is visited, reading
// the open folder `fd` straight (its offset moves; the *at calls on it do
// not mind).
int list_dir(int fd, std::string_view rel, Listing& out) {
    alignas(dirent64) char buf[32768];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buf, sizeof buf);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* de = reinterpret_cast<const dirent64*>(buf + at);
            at += de->d_reclen;
            const std::string_view name = de->d_name;
            if (name == "." || name == "..") continue;
            out.entries.emplace_back(out.names.size(), from_d_type(de->d_type));
            out.names.append(name);
            out.names.push_back('\0');
            if (listing_fault) {
                if (const int err = listing_fault(rel, out.entries.size()); err != 0) return err;
            }
        }
    }
}

// The metadata of the files among a window of a listing's entries, read
// together before the first of them is visited.
class StatWindow {
public:
    // Reads the files among entries [from, to) of `listing`.
    void read(int fd, const Listing& listing, std::size_t from, std::size_t to, ParallelLstat& lstat) {
        begin_ = from;
        end_ = to;
        names_.clear();
        slot_of_.assign(to - from, kNone);
        for (std::size_t i = from; i < to; ++i) {
            const EntryType t = listing.entries[i].second;
            if (t != EntryType::File && t != EntryType::Unknown) continue;
            slot_of_[i - from] = names_.size();
            names_.push_back(listing.name(i).data());  // NUL-terminated in the listing
        }
        stats_.resize(names_.size());
        lstat.run(fd, names_, stats_);
    }
    // Whether entry `i` lies past the window (or no window was read yet).
    bool passed(std::size_t i) const { return i >= end_; }
    // The metadata of entry `i` of the window, or null when not read.
    const EntryStat* at(std::size_t i) const {
        const std::size_t slot = slot_of_[i - begin_];
        return slot == kNone ? nullptr : &stats_[slot];
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::vector<const char*> names_;
    std::vector<std::size_t> slot_of_;  // entry index - begin_ -> index in names_ and stats_
    std::vector<EntryStat> stats_;
};

// Entries whose files are read together: enough to keep the threads busy,
// few enough that the metadata is fresh when visited and its memory small.
constexpr std::size_t kStatWindow = 512;

struct Walk {
    const TreeWalker& w;
    std::string abs;
    size_t root_len;
    ParallelLstat* lstat = nullptr;  // set to read file metadata ahead

    std::string_view rel(size_t end) const {
        std::string_view v(abs);
        return end <= root_len ? std::string_view() : v.substr(root_len + 1, end - root_len - 1);
    }

    // `fd` is the open folder at `abs`; closed here.
    void dir(int fd) {
        Listing listing;
        int err = list_dir(fd, rel(abs.size()), listing);
        if (err != 0 && w.on_error) w.on_error(rel(abs.size()), err);
        const size_t base_len = abs.size();
        const std::size_t count = listing.entries.size();
        StatWindow ahead;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = listing.name(i);
            // NUL-terminated in the listing: a C string for the calls below.
            const char* c_name = name.data();
            abs.push_back('/');
            abs.append(name);
            const EntryStat* stat = nullptr;
            if (lstat != nullptr) {
                if (ahead.passed(i)) ahead.read(fd, listing, i, std::min(i + kStatWindow, count), *lstat);
                stat = ahead.at(i);
            }
            const EntryType t = settled_type(listing.entries[i].second, fd, c_name, stat);
            std::string_view view(abs);
            const std::string_view next = i + 1 < count ? listing.name(i + 1) : std::string_view();
            WalkEntry e{view, rel(abs.size()), rel(base_len), view.substr(base_len + 1), t, fd, next, stat};
            if (w.visit(e) && t == EntryType::Folder) {
                int child = ::openat(fd, c_name, kOpenDir);
                // Out of descriptors in a very deep tree: open by path.
                if (child < 0 && (errno == EMFILE || errno == ENFILE)) child = ::open(abs.c_str(), kOpenDir);
                if (child >= 0)
                    dir(child);
                else if (w.on_error)
                    w.on_error(rel(abs.size()), errno);
            }
            abs.resize(base_len);
        }
        ::close(fd);
    }
};

}  // namespace

int walk_tree(const std::string& root, const TreeWalker& walker) { return walk_tree_from(root, {}, walker); }

int walk_tree_from(const std::string& root, std::string_view from, const TreeWalker& walker) {
    Walk walk{walker, root, 0};
    std::optional<ParallelLstat> lstat;
    if (walker.read_file_stats) {
        lstat.emplace(ParallelLstat::helpers_for_this_machine());
        walk.lstat = &*lstat;
    }
    while (walk.abs.size() > 1 && walk.abs.back() == '/') walk.abs.pop_back();
    walk.root_len = walk.abs.size();
    if (!from.empty()) {
        walk.abs.push_back('/');
        walk.abs.append(from);
    }
    // The root may be reached through a link; folders below it never are.
    int fd = ::open(root.c_str(), kOpenDir & ~O_NOFOLLOW);
    if (fd < 0) return errno;
    for (std::size_t at = 0; at < from.size();) {
        std::size_t end = from.find('/', at);
        if (end == std::string_view::npos) end = from.size();
        const std::string component(from.substr(at, end - at));
        const int next = ::openat(fd, component.c_str(), kOpenDir);
        const int err = errno;
        ::close(fd);
        if (next < 0) return err;
        fd = next;
        at = end + 1;
    }
    walk.dir(fd);
    return 0;
}

}  // namespace velmora::sync
