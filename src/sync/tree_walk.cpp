#include "sync/tree_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

constexpr int kOpenDir = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Lists one folder fully before any of its entries is visited. Takes
// ownership of `fd` for the listing only (a duplicate is read).
int list_dir(int fd, std::string_view rel, std::vector<std::pair<std::string, EntryType>>& out) {
    int dup_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup_fd < 0) return errno;
    DIR* dir = ::fdopendir(dup_fd);
    if (!dir) {
        int err = errno;
        ::close(dup_fd);
        return err;
    }
    int err = 0;
    for (;;) {
        errno = 0;
        dirent* de = ::readdir(dir);
        if (!de) {
            err = errno;
            break;
        }
        std::string_view name = de->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(std::string(name), from_d_type(de->d_type));
        if (listing_fault) {
            err = listing_fault(rel, out.size());
            if (err != 0) break;
        }
    }
    ::closedir(dir);
    return err;
}

struct Walk {
    const TreeWalker& w;
    std::string abs;
    size_t root_len;

    std::string_view rel(size_t end) const {
        std::string_view v(abs);
        return end <= root_len ? std::string_view() : v.substr(root_len + 1, end - root_len - 1);
    }

    // `fd` is the open folder at `abs`; closed here.
    void dir(int fd) {
        std::vector<std::pair<std::string, EntryType>> entries;
        int err = list_dir(fd, rel(abs.size()), entries);
        if (err != 0 && w.on_error) w.on_error(rel(abs.size()), err);
        const size_t base_len = abs.size();
        for (auto& [name, type] : entries) {
            abs.push_back('/');
            abs.append(name);
            EntryType t = type;
            if (t == EntryType::Unknown) {
                struct stat st;
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) t = entry_type_of(st);
            }
            std::string_view view(abs);
            WalkEntry e{view, rel(abs.size()), rel(base_len), view.substr(base_len + 1), t, fd};
            if (w.visit(e) && t == EntryType::Folder) {
                int child = ::openat(fd, name.c_str(), kOpenDir);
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

int walk_tree(const std::string& root, const TreeWalker& walker) {
    Walk walk{walker, root, 0};
    while (walk.abs.size() > 1 && walk.abs.back() == '/') walk.abs.pop_back();
    walk.root_len = walk.abs.size();
    int fd = ::open(walk.abs.c_str(), kOpenDir & ~O_NOFOLLOW);
    if (fd < 0) return errno;
    walk.dir(fd);
    return 0;
}

}  // namespace velmora::sync
