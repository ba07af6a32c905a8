// File-system calls the standard library lacks: renames that never
// replace anything, flushes of files and folders to stable storage, and
// what tells one file or folder apart from another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora::platform {

// Renames `from` to `to` only when nothing exists at `to` (renameat2 with
// RENAME_NOREPLACE; on file systems without it, a check just before the
// rename). Returns 0 or the errno value (EEXIST when `to` exists).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// rename_noreplace for names relative to open folders (or AT_FDCWD).
int rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to);

// Walks `rel` (a relative path) below `root` one component at a time,
// opening each folder with O_NOFOLLOW | O_DIRECTORY below the one before.
// Returns 0 when no component that exists is a symbolic link (the rest
// does not exist yet), ELOOP when one is, or the errno of a failed step.
int find_link(const std::filesystem::path& root, const std::filesystem::path& rel);

// True when anything exists at the path, a dangling symbolic link included.
bool something_at(const std::filesystem::path& path);

// fsync of an open file, repeated when interrupted. Returns 0 or errno.
int full_sync(int fd);

// Opens a folder read-only and flushes it, so that renames and creations
// in it are durable. Returns 0 or errno.
int sync_folder(const std::filesystem::path& folder);

// Where a file or folder lives and which one it is: the device of its file
// system, its inode and, where the file system keeps one, its creation
// time. A disk mounted again may come back under another device number;
// a folder deleted and made again may get its inode back.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::optional<std::string> created;  // "seconds.nanoseconds"; none without a creation time

    bool operator==(const FileIdentity&) const = default;
};

// The identity of what is at `path`, following symbolic links; none when
// nothing can be found there.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Given a path and the identity the system reported for it, the identity
// file_identity answers instead. Tests set it to stand for file systems
// without creation times, disks under new device numbers and mount
// points; empty in the app.
inline std::function<std::optional<FileIdentity>(const std::filesystem::path&, std::optional<FileIdentity>)>
    identity_override;

}  // namespace velmora::platform
