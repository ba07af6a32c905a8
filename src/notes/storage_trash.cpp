// The app trash and the start-up removal of leftover temporary files.
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    auto bytes = read_bytes(src);
    if (!bytes) return std::move(bytes).error();
    if (Status s = write_new(dest, *bytes); !s) return s;
    struct stat st;
    if (::stat(src.c_str(), &st) == 0) ::chmod(dest.c_str(), st.st_mode & 07777);
    return {};
}

void remove_temp_files_in(int dir_fd) {
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            const int child = ::openat(::dirfd(dir), e->d_name,
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) remove_temp_files_in(child);
        } else if (type == DT_REG && name.starts_with(TEMP_PREFIX)) {
            ::unlinkat(::dirfd(dir), e->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

Result<fs::path> move_to_app_trash(const fs::path& trash, const paths::RelPath& rel,
                                   const fs::path& src) {
    const std::string stamp = utils::file_timestamp();
    fs::path dest;
    int err = EEXIST;
    // A few rounds in case another deletion takes the same place meanwhile.
    for (int n = 1; err == EEXIST && n < 100000; ++n) {
        const std::string folder = n == 1 ? stamp : stamp + "_" + std::to_string(n);
        dest = trash_destination(trash, folder, rel);
        if (platform::something_at(dest)) continue;
        std::error_code ec;
        fs::create_directories(dest.parent_path(), ec);
        if (ec) return Error::from_errno("", ec.value());
        err = platform::rename_noreplace(src, dest);
    }
    if (err == 0) return dest;

    struct stat st;
    if (::lstat(src.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Error("cannot move folder " + src.string() + " to trash");
    if (Status copied = copy_file_to(src, dest); !copied) return std::move(copied).error();
    if (::unlink(src.c_str()) != 0) return Error::from_errno("", errno);
    return dest;
}

void cleanup_temp_files(const fs::path& notes_dir) {
    const int fd = ::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) remove_temp_files_in(fd);
}

}  // namespace velmora::notes::storage
