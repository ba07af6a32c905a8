/*
 * Turns a path into an object that owns the file's bytes, through a private mapping or, if mmap
 * fails, a heap copy filled by read. Moves hand over the mapping or the copy and clear the
 * source's pointer, so each mapping is unmapped once, by its last holder.
 */
#include "ui/fonts/font_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <utility>

namespace velmora::ui::fonts {

std::optional<FontFile> FontFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    FontFile file;
    const auto size = static_cast<std::size_t>(st.st_size);
    // mmap rejects a length of zero, so an empty file skips both ways and yields a valid but empty
    // FontFile.
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            file.map_ = map;
            file.size_ = size;
        } else {
            file.copy_.resize(size);
            std::size_t done = 0;
            while (done < size) {
                // A read may return less than asked, so the next resumes at done. An interrupted
                // call is retried; an error or early end leaves done short of size, which fails
                // the open.
                ssize_t n = ::read(fd, file.copy_.data() + done, size - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            if (done != size) {
                ::close(fd);
                return std::nullopt;
            }
        }
    }
    ::close(fd);
    return file;
}

FontFile::FontFile(FontFile&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), size_(std::exchange(other.size_, 0)), copy_(std::move(other.copy_)) {}

FontFile& FontFile::operator=(FontFile&& other) noexcept {
    if (this != &other) {
        unmap();
        map_ = std::exchange(other.map_, nullptr);
        size_ = std::exchange(other.size_, 0);
        copy_ = std::move(other.copy_);
    }
    return *this;
}

FontFile::~FontFile() { unmap(); }

void FontFile::unmap() {
    if (map_) ::munmap(map_, size_);
    map_ = nullptr;
    size_ = 0;
}

}  // namespace velmora::ui::fonts
