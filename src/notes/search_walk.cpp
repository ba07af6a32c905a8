#include "notes/search_walk.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

using paths::RelPath;

// Visits the entries of the open folder `dirfd` (taken over), whose path
// is `dir`, in walk order: on_file(path) for each regular file,
// on_folder(keep, name, path) for each folder, `keep` being the folder's
// own descriptor, open until the visit ends, so that a sub-folder is
// opened beneath it and never through a link put in its place. A name
// that is not valid UTF-8 cannot be part of a note path: such a file is
// left out, and so is everything in such a folder.
template <class OnFile, class OnFolder>
void visit(int dirfd, const std::optional<RelPath>& dir, const std::atomic<bool>& cancel, OnFile&& on_file,
           OnFolder&& on_folder) {
    int keep = ::dup(dirfd);
    std::vector<DirEntry> entries = read_sorted(dirfd);
    if (keep < 0) return;
    for (const DirEntry& entry : entries) {
        if (cancel.load(std::memory_order_relaxed)) break;
        if (paths::is_ignored_name(entry.name) || !utils::is_valid_utf8(entry.name)) continue;
        const unsigned char type = resolved_type(keep, entry);
        if (type == DT_DIR) on_folder(keep, entry.name, RelPath::child_of(dir, entry.name));
        else if (type == DT_REG) on_file(RelPath::child_of(dir, entry.name));
    }
    ::close(keep);
}

int open_folder(int parentfd, const std::string& name) {
    return ::openat(parentfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Appends the files beneath the open folder `dirfd` (taken over) to `out`.
void walk(int dirfd, const std::optional<RelPath>& dir, const std::atomic<bool>& cancel, std::vector<RelPath>& out) {
    visit(
        dirfd, dir, cancel, [&](RelPath file) { out.push_back(std::move(file)); },
        [&](int keep, const std::string& name, const RelPath& folder) {
            if (int sub = open_folder(keep, name); sub >= 0) walk(sub, folder, cancel, out);
        });
}

// One entry of the root: a file, or a top-level folder with its files.
struct Part {
    RelPath path;
    bool is_folder;
    std::vector<RelPath> files;
};

// Walks the top-level folders of `parts` on `threads` threads (the calling
// thread among them), each folder's files into its part.
void walk_parts(int rootfd, std::vector<Part>& parts, const std::atomic<bool>& cancel, std::size_t threads) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < parts.size(); i = next++) {
            Part& part = parts[i];
            if (!part.is_folder) continue;
            if (int fd = open_folder(rootfd, std::string(part.path.file_name())); fd >= 0)
                walk(fd, part.path, cancel, part.files);
        }
    };
    std::vector<std::jthread> helpers;
    try {
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers: the calling thread walks what they would have.
    }
    work();
}

}  // namespace

std::vector<RelPath> list_search_files(const fs::path& root, const std::atomic<bool>& cancel, std::size_t threads) {
    std::vector<RelPath> files;
    const int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootfd < 0) return files;
    if (threads <= 1) {
        walk(rootfd, std::nullopt, cancel, files);
        return files;
    }
    const int keep = ::dup(rootfd);
    std::vector<Part> parts;
    visit(
        rootfd, std::nullopt, cancel, [&](RelPath file) { parts.push_back(Part{std::move(file), false, {}}); },
        [&](int, const std::string&, RelPath folder) { parts.push_back(Part{std::move(folder), true, {}}); });
    if (keep < 0) return files;
    walk_parts(keep, parts, cancel, threads);
    ::close(keep);
    std::size_t total = 0;
    for (const Part& part : parts) total += part.is_folder ? part.files.size() : 1;
    files.reserve(total);
    for (Part& part : parts) {
        if (!part.is_folder) files.push_back(std::move(part.path));
        else files.insert(files.end(), std::make_move_iterator(part.files.begin()), std::make_move_iterator(part.files.end()));
    }
    return files;
}

}  // namespace velmora::notes::search
