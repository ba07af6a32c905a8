/*
 * Gives a test a second file system by running truncate, mkfs.ext4, mount and umount through the
 * shell. Construction makes, formats and mounts the image; a step that fails leaves its reason in
 * refused_ and mounted_ false. After that, mounted_ decides whether unmount(), mount() and the
 * destructor have work to do.
 */
#include "support/loop_mount.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// Inside single quotes the shell takes each character literally except the quote itself, so a
// quote closes the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string quoted(const fs::path& p) {
    std::string out = "'";
    for (char c : p.string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command quietly; true when it succeeded.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

LoopMount::LoopMount(fs::path image, fs::path at, int size_mb) : image_(std::move(image)), at_(std::move(at)) {
    if (::geteuid() != 0) {
        refused_ = "loop-mounting a file system needs root; run the tests as root to cover a real second disk";
        return;
    }
    // The error code is not read: a folder that could not be made shows up below as a failed
    // truncate or mount.
    std::error_code ec;
    fs::create_directories(at_, ec);
    fs::create_directories(image_.parent_path(), ec);
    if (!run("truncate -s " + std::to_string(size_mb) + "M " + quoted(image_)) ||
        !run("mkfs.ext4 -q -F -I 128 " + quoted(image_))) {
        refused_ = "cannot make an ext4 image (mkfs.ext4 missing?)";
        return;
    }
    if (!run("mount -o loop " + quoted(image_) + " " + quoted(at_))) {
        refused_ = "the system refused to loop-mount an ext4 image";
        return;
    }
    mounted_ = true;
}

LoopMount::~LoopMount() {
    if (!mounted_) return;
    // A lazy unmount as the last resort, so the temporary folder is never
    // removed through a live mount.
    if (!run("umount " + quoted(at_))) (void)run("umount -l " + quoted(at_));
    mounted_ = false;
}

bool LoopMount::unmount() {
    if (!mounted_) return true;
    // On failure mounted_ stays true, so the destructor tries again and can fall back to the lazy
    // unmount.
    if (!run("umount " + quoted(at_))) {
        ADD_FAILURE() << "cannot unmount " << at_;
        return false;
    }
    mounted_ = false;
    return true;
}

bool LoopMount::mount() {
    if (mounted_) return true;
    if (!run("mount -o loop " + quoted(image_) + " " + quoted(at_))) {
        ADD_FAILURE() << "cannot mount " << image_ << " on " << at_ << " again";
        return false;
    }
    mounted_ = true;
    return true;
}

bool LoopMount::remount(bool read_only) {
    if (!run(std::string("mount -o remount,") + (read_only ? "ro " : "rw ") + quoted(at_))) {
        ADD_FAILURE() << "cannot remount " << at_ << (read_only ? " read-only" : " writable");
        return false;
    }
    return true;
}

}  // namespace velmora::test
