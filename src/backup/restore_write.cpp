/*
 * Builds a file's new content in a temporary file and renames it over the target once it is
 * complete. The order is create, any number of appends, then commit. A failure or destruction
 * before the rename deletes the temporary file and leaves the target as it was; fd_ at -1 makes
 * later calls fail.
 */
#include "backup/restore_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "notes/storage.hpp"
#include "platform/fs.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;

Result<StagedFile> StagedFile::create(const fs::path& target, std::optional<mode_t> mode) {
    const fs::path folder = target.parent_path();
    fs::path temp = folder / notes::storage::temp_name();
    // The temporary file sits in the target's folder because rename can't cross volumes, and
    // O_EXCL refuses a name already in use.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Error::from_errno("writing " + target.string(), errno);
    StagedFile staged(target, std::move(temp), fd);
    struct stat st {};
    if (!mode && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode;
    // fchmod is not narrowed by the umask as open's mode is; the mask drops the file type bits, so
    // 0100644 becomes 0644.
    if (mode && ::fchmod(fd, *mode & 07777) != 0) return staged.failed(errno);
    return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::move(other.temp_)), fd_(std::exchange(other.fd_, -1)) {
    // A moved-from path may keep its text, and the old object's destructor would then unlink the
    // file.
    other.temp_.clear();
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

Error StagedFile::failed(int err) {
    discard();
    return Error::from_errno("writing " + target_.string(), err);
}

Status StagedFile::append(std::string_view bytes) {
    if (fd_ < 0) return Error("writing " + target_.string() + ": already finished");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(errno);
        if (n == 0) return failed(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status StagedFile::commit() {
    if (fd_ < 0) return Error("writing " + target_.string() + ": already finished");
    if (const int err = platform::full_sync(fd_); err != 0) return failed(err);
    // fd_ becomes -1 before the result is checked, so failed() can't close the descriptor twice.
    if (::close(std::exchange(fd_, -1)) != 0) return failed(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return failed(errno);
    temp_.clear();
    platform::sync_folder(target_.parent_path());  // best effort: the file itself is in place
    return {};
}

}  // namespace velmora::backup
