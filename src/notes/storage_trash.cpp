// The app trash and the start-up removal of leftover temporary files.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "platform/fs.hpp"
#include "utils/time.hpp"

namespace velmora::notes::storage {

namespace fs = std::filesystem;

namespace {

fs::path trash_destination(const fs::path& trash, const std::string& stamp_folder,
                           const paths::RelPath& rel) {
    return rel.to_fs(trash / stamp_folder);
}

// Copies a file's content and permission bits to a new file at `dest`.
Status copy_file_to(const fs::path& src, const fs::path& dest) {
    // The whole file is held in memory between the read and the write. write_new() refuses a taken
    // `dest` and flushes the content, so the caller may delete the source after success.
    auto bytes = read_bytes(src);
    if (!bytes) return std::move(bytes).error();
    if (Status s = write_new(dest, *bytes); !s) return s;
    struct stat st;
    // write_new() creates the file with default permissions, so the source's bits are set
    // afterwards. This is best effort: a failure here does not fail the copy.
    if (::stat(src.c_str(), &st) == 0) ::chmod(dest.c_str(), st.st_mode & 07777);
    return {};
}

// O_NOFOLLOW makes the open fail on a symbolic link, so the clean-up stays below the notes folder
// even if a folder is swapped for a link after it was listed.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// `name` with " (n)" before its extension.
std::string numbered(const std::string& name, unsigned n) {
    const paths::NameParts parts = paths::split_extension(name);
    std::string out(parts.stem);
    out += " (" + std::to_string(n) + ")";
    out.append(parts.extension.value_or(std::string_view{}));
    return out;
}

// The names in an open folder ("." and ".." left out); closes `fd`.
std::vector<std::string> names_in(int fd) {
    // The names are gathered before the caller renames or deletes anything, since changing a
    // folder while readdir() runs over it may or may not show in the listing.
    std::vector<std::string> names;
    // On success the stream owns `fd` and closedir() closes it; on failure it must be closed by
    // hand. A failed dup() in the caller ends here too, as an empty list.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Finishes a case-only rename cut short: the item parked in `park_name`
// takes its new name in `dir_fd` (or the first free numbered one), and
// the empty parking folder goes. Returns the names the items took.
std::vector<std::string> unpark(int dir_fd, const std::string& park_name) {
    std::vector<std::string> placed;
    const int park_fd = ::openat(dir_fd, park_name.c_str(), kOpenFolder);
    if (park_fd < 0) return placed;
    // names_in() closes the descriptor it gets, so it is handed a duplicate and park_fd stays
    // usable for the renames.
    for (const std::string& name : names_in(::dup(park_fd))) {
        for (unsigned n = 1; n < 100000; ++n) {
            // With `Plan.txt` already taken, the item tries `Plan (2).txt`, then `Plan (3).txt`,
            // and so on.
            const std::string target = n == 1 ? name : numbered(name, n);
            const int err = platform::rename_noreplace_at(park_fd, name.c_str(), dir_fd, target.c_str());
            if (err == 0) placed.push_back(target);
            // Only a taken name leads to another round. After any other error the item stays
            // parked, and removing the non-empty parking folder below fails, so nothing is lost.
            if (err != EEXIST) break;
        }
    }
    ::close(park_fd);
    ::unlinkat(dir_fd, park_name.c_str(), AT_REMOVEDIR);
    return placed;
}

// Takes ownership of `dir_fd` and closes it at the end. One descriptor stays open for each folder
// level while the recursion is below it.
void remove_temp_files_in(int dir_fd) {
    std::vector<std::string> folders, parked;
    for (const std::string& name : names_in(::dup(dir_fd))) {
        struct stat st;
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            (name.starts_with(CASE_RENAME_PREFIX) ? parked : folders).push_back(name);
        } else if (S_ISREG(st.st_mode) && name.starts_with(TEMP_PREFIX)) {
            ::unlinkat(dir_fd, name.c_str(), 0);
        }
    }
    for (const std::string& park : parked) {
        const std::vector<std::string> placed = unpark(dir_fd, park);
        // Items just unparked may be folders holding temporary files of their own, so they join
        // the descent. Those that are plain files fail the O_DIRECTORY open and are passed over.
        folders.insert(folders.end(), placed.begin(), placed.end());
    }
    if (!parked.empty()) platform::full_sync(dir_fd);
    for (const std::string& name : folders) {
        const int child = ::openat(dir_fd, name.c_str(), kOpenFolder);
        if (child >= 0) remove_temp_files_in(child);
    }
    ::close(dir_fd);
}

}  // namespace

Result<fs::path> move_to_app_trash(const fs::path& trash, const paths::RelPath& rel,
                                   const fs::path& src, const std::string& stamp_folder) {
    fs::path dest;
    int err = EEXIST;
    if (!stamp_folder.empty()) {
        dest = trash_destination(trash, stamp_folder, rel);
        // A taken place, or a failed rename, falls through to a folder with a fresh time stamp.
        if (!platform::something_at(dest)) {
            std::error_code ec;
            fs::create_directories(dest.parent_path(), ec);
            if (ec) return Error::from_errno(dest.parent_path().string(), ec.value());
            err = platform::rename_noreplace(src, dest);
            if (err == 0) return dest;
        }
    }
    const std::string stamp = utils::file_timestamp();
    // A few rounds in case another deletion takes the same place meanwhile.
    err = EEXIST;
    // A taken place leaves `err` at EEXIST, which moves the loop on to the stamp with `_2`, `_3`
    // and so on. Success or any other error ends it with `dest` at the place last tried.
    for (int n = 1; err == EEXIST && n < 100000; ++n) {
        const std::string folder = n == 1 ? stamp : stamp + "_" + std::to_string(n);
        dest = trash_destination(trash, folder, rel);
        if (platform::something_at(dest)) continue;
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return Error::from_errno(dest.parent_path().string(), ec.value());
        err = platform::rename_noreplace(src, dest);
    }
    if (err == 0) return dest;

    struct stat st;
    // Reached when the rename failed, for instance across volumes. lstat() judges the item itself,
    // so a link to a folder does not count as a folder.
    if (::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Error("cannot move folder " + src.string() + " to trash");
    if (Status copied = copy_file_to(src, dest); !copied) return std::move(copied).error();
    // The source goes only after the copy is complete; if this fails, the item exists in both
    // places.
    if (::unlink(src.c_str()) != 0) return Error::from_errno(src.string(), errno);
    return dest;
}

void cleanup_temp_files(const fs::path& notes_dir) {
    // The notes folder itself may be a symbolic link, so O_NOFOLLOW is left out here, unlike for
    // the folders below it.
    const int fd = ::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) remove_temp_files_in(fd);
}

}  // namespace velmora::notes::storage
