// A small ext4 file system in an image file, loop-mounted on a folder, for
// tests that need a real second disk: a file system without creation
// times (128-byte inodes), a mount point that can be taken away and
// brought back. Only root can mount; where mounting is not possible the
// object says why, and the test skips with that text.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::test {

class LoopMount {
public:
    // Makes a `size_mb` image at `image` (mkfs.ext4 -I 128, so no file on
    // it has a creation time) and mounts it on `at`, made when missing.
    LoopMount(std::filesystem::path image, std::filesystem::path at, int size_mb = 8);
    // Unmounts when mounted: every path out of a test, failures included.
    ~LoopMount();
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    // Empty when the file system is mounted, else why it is not.
    const std::string& refused() const { return refused_; }
    bool mounted() const { return mounted_; }
    const std::filesystem::path& at() const { return at_; }

    // Takes the disk away (the bare mount point stays) and brings it back.
    // False, with a test failure, when the system refuses.
    bool unmount();
    bool mount();
    // Mounts the disk again read-only, or writable.
    bool remount(bool read_only);

private:
    std::filesystem::path image_;
    std::filesystem::path at_;
    std::string refused_;
    bool mounted_ = false;
};

}  // namespace velmora::test
