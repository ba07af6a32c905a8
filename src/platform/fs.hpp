// File-system calls the standard library lacks: renames that never
// replace anything, and flushes of files and folders to stable storage.
#pragma once

#include <filesystem>

namespace velmora::platform {

// Renames `from` to `to` only when nothing exists at `to` (renameat2 with
// RENAME_NOREPLACE; on file systems without it, a check just before the
// rename). Returns 0 or the errno value (EEXIST when `to` exists).
int rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True when anything exists at the path, a dangling symbolic link included.
bool something_at(const std::filesystem::path& path);

// fsync of an open file, repeated when interrupted. Returns 0 or errno.
int full_sync(int fd);

// Opens a folder read-only and flushes it, so that renames and creations
// in it are durable. Returns 0 or errno.
int sync_folder(const std::filesystem::path& folder);

}  // namespace velmora::platform
