// A small file system of its own for tests that need a volume to run out
// of space: a tmpfs of a fixed size mounted on a fresh folder. Mounting
// needs root; `mount_error()` says why it could not be mounted, and the
// test skips with that text. The mount is detached when the object goes,
// whatever path the test took.
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace velmora::backup::fixture {

class SmallVolume {
public:
    SmallVolume(const std::filesystem::path& at, std::uint64_t bytes) : root_(at) {
        std::filesystem::create_directories(root_);
        if (::geteuid() != 0) {
            error_ = "mounting a small volume needs root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            error_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallVolume() {
        if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& mount_error() const { return error_; }
    const std::filesystem::path& root() const { return root_; }

    // Bytes an ordinary write may still take.
    std::uint64_t free_bytes() const {
        struct statvfs st {};
        if (::statvfs(root_.c_str(), &st) != 0) return 0;
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    }

    // Writes zeros into `name` on the volume until it is full (or `limit`
    // bytes went in); returns the bytes written.
    std::uint64_t fill(const std::string& name, std::uint64_t limit = UINT64_MAX) const {
        const std::filesystem::path path = root_ / name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        static const char zeros[64 * 1024] = {};
        std::uint64_t written = 0;
        while (written < limit) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, limit - written));
            const std::size_t n = std::fwrite(zeros, 1, want, f);
            written += n;
            if (n < want || std::fflush(f) != 0) break;
        }
        std::fclose(f);
        return written;
    }

private:
    std::filesystem::path root_;
    std::string error_;
    bool mounted_ = false;
};

}  // namespace velmora::backup::fixture
