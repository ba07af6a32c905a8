/*
 * Wraps Linux file calls so that the errno value comes back as the result, with 0 for success; the
 * lookups answer with a bool or an optional instead. Descriptors opened here are closed before the
 * function returns and carry O_CLOEXEC, so programs started meanwhile do not inherit them.
 */
#include "platform/fs.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

namespace velmora::platform {

int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rename_noreplace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    // These three say that the flag or the call is not supported; any other error, EEXIST
    // included, is the final answer.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    // The file system cannot refuse to replace: check, then rename.
    struct stat st;
    // Not following links makes a dangling link at `to` count as existing too.
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (::renameat(from_dir, from, to_dir, to) == 0) return 0;
    return errno;
}

int find_link(const std::filesystem::path& root, const std::filesystem::path& rel) {
    // `root` itself may be a link; only the components of `rel` are examined.
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return errno;
    int result = 0;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        const char* name = it->c_str();
        struct stat st;
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) result = errno;
            break;  // nothing there yet: nothing below it can be a link
        }
        if (S_ISLNK(st.st_mode)) {
            result = ELOOP;
            break;
        }
        // A last component is not opened, and a plain file midway ends the walk with 0, since
        // nothing can lie below it.
        if (!S_ISDIR(st.st_mode) || std::next(it) == rel.end()) break;
        // Should the folder have been swapped for a link since the check, O_NOFOLLOW makes the
        // open fail instead of following it.
        const int child = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            result = errno;
            break;
        }
        ::close(dir);
        // `dir` is always the one open descriptor, so the close after the loop fits every way out.
        dir = child;
    }
    ::close(dir);
    return result;
}

bool something_at(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int full_sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int sync_folder(const std::filesystem::path& folder) {
    // An empty path stands for the current folder, as the parent_path() of a bare "note.md" is
    // empty.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = full_sync(fd);
    ::close(fd);
    return err;
}

namespace {

std::optional<FileIdentity> system_identity(const std::filesystem::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    FileIdentity id;
    id.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    id.inode = st.stx_ino;
    // Some file systems (ext4 with small inodes) report the field as zero
    // rather than leaving it out.
    const bool has_birth = (st.stx_mask & STATX_BTIME) && (st.stx_btime.tv_sec != 0 || st.stx_btime.tv_nsec != 0);
    // Nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042".
    if (has_birth) id.created = fmt::format("{}.{:09}", st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    return id;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    std::optional<FileIdentity> id = system_identity(path);
    // The override is asked even when the system found nothing, so it can supply an identity or
    // take one away.
    if (identity_override) return identity_override(path, std::move(id));
    return id;
}

}  // namespace velmora::platform
