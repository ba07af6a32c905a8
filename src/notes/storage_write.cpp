// Atomic replacement and never-overwriting creation of files.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/storage.hpp"
#include "platform/fs.hpp"

namespace velmora::notes::storage {

namespace fs = std::filesystem;

namespace {

// Writes all bytes; returns 0 or errno (EIO for a write that takes nothing).
int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes, flushes and closes; returns 0 or the first errno.
int write_sync_close(int fd, std::string_view bytes) {
    int err = write_all(fd, bytes);
    if (err == 0) err = platform::full_sync(fd);
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

Status make_folder(const fs::path& folder) {
    if (folder.empty()) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error::from_errno("creating folder " + folder.string(), ec.value());
    return {};
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path();
}

}  // namespace

Status atomic_write(const fs::path& path, std::string_view bytes, std::optional<mode_t> mode) {
    if (!path.has_filename() || path.filename() == "." || path.filename() == "..")
        return Error("no parent directory for " + path.string());
    const std::string what = "writing " + path.string();
    const fs::path folder = folder_of(path);
    if (Status made = make_folder(folder); !made) return std::move(made).context(what);

    const fs::path tmp = folder / temp_name();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Error::from_errno(what, errno);

    // The new file takes over the permission bits of the one it replaces,
    // so that a private note stays private.
    int err = 0;
    struct stat st;
    if (mode) {
        if (::fchmod(fd, *mode & 07777) != 0) err = errno;
    } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) err = errno;
    }
    if (err != 0) {
        ::close(fd);
    } else {
        err = write_sync_close(fd, bytes);
    }
    if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return Error::from_errno(what, err);
    }
    platform::sync_folder(folder);  // best effort: the write itself is done
    return {};
}

Status write_new(const fs::path& path, std::string_view bytes) {
    const std::string what = "creating " + path.string();
    const fs::path folder = folder_of(path);
    if (Status made = make_folder(folder); !made) return std::move(made).context(what);

    if (platform::something_at(path)) return Error::from_errno(what, EEXIST);

    // Write under a temporary name and link it into place: the name never
    // shows a partly written file, and an existing file is never replaced.
    const fs::path tmp = folder / temp_name();
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Error::from_errno(what, errno);
    if (const int err = write_sync_close(fd, bytes); err != 0) {
        ::unlink(tmp.c_str());
        return Error::from_errno(what, err);
    }
    if (::link(tmp.c_str(), path.c_str()) == 0) {
        ::unlink(tmp.c_str());
    } else if (errno == EEXIST) {
        ::unlink(tmp.c_str());
        return Error::from_errno(what, EEXIST);
    } else if (const int err = platform::rename_noreplace(tmp, path); err != 0) {
        // No hard links here (some removable or network file systems):
        // the no-replace rename serves instead.
        ::unlink(tmp.c_str());
        return Error::from_errno(what, err);
    }
    platform::sync_folder(folder);
    return {};
}

}  // namespace velmora::notes::storage
