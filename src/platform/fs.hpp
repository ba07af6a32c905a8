// File-system calls the standard library lacks: renames that never
// replace anything, and flushes of files and folders to stable storage.
#pragma once

#include <filesystem>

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

}  // namespace velmora::platform
