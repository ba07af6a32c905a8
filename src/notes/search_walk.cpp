#include "notes/search_walk.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "notes/names.hpp"
#include "utils/utf8.hpp"

namespace velmora::notes::search {
namespace fs = std::filesystem;
namespace {

struct DirEntry {
    std::string name;
    unsigned char type;
    auto operator<=>(const DirEntry&) const = default;
};

// The entries of the open folder `dirfd` sorted by name; takes the
// descriptor over and closes it.
std::vector<DirEntry> read_sorted(int dirfd) {
    std::vector<DirEntry> entries;
    DIR* d = ::fdopendir(dirfd);
    if (!d) {
        ::close(dirfd);
        return entries;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(DirEntry{std::string(name), e->d_type});
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end());
    return entries;
}

// The entry's type, asked of the file system where readdir did not say.
unsigned char resolved_type(int dirfd, const DirEntry& entry) {
    if (entry.type != DT_UNKNOWN) return entry.type;
    struct stat st;
    if (::fstatat(dirfd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
}

class Walk {
public:
    Walk(const fs::path& root, const std::atomic<bool>& cancel) : root_(root), cancel_(cancel) {}

    std::vector<paths::RelPath> run() && {
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) walk(fd, std::nullopt);
        return std::move(files_);
    }

private:
    // Takes `dirfd` over. The folder's own descriptor stays open while its
    // entries are visited, so that a sub-folder is opened beneath it and
    // never through a link put in its place. A name that is not valid
    // UTF-8 cannot be part of a note path: such a file is left out, and so
    // is everything in such a folder.
    void walk(int dirfd, const std::optional<paths::RelPath>& dir) {
        int keep = ::dup(dirfd);
        std::vector<DirEntry> entries = read_sorted(dirfd);
        if (keep < 0) return;
        for (const DirEntry& entry : entries) {
            if (cancel_.load(std::memory_order_relaxed)) break;
            if (paths::is_ignored_name(entry.name) || !utils::is_valid_utf8(entry.name)) continue;
            const unsigned char type = resolved_type(keep, entry);
            if (type == DT_DIR) {
                int sub = ::openat(keep, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) walk(sub, paths::RelPath::child_of(dir, entry.name));
            } else if (type == DT_REG) {
                files_.push_back(paths::RelPath::child_of(dir, entry.name));
            }
        }
        ::close(keep);
    }

    const fs::path& root_;
    const std::atomic<bool>& cancel_;
    std::vector<paths::RelPath> files_;
};

}  // namespace

std::vector<paths::RelPath> list_search_files(const fs::path& root, const std::atomic<bool>& cancel) {
    return Walk(root, cancel).run();
}

}  // namespace velmora::notes::search
