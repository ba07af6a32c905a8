// Restoring a backup that was inspected before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "backup/inspect.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

// A restore refused because the files no longer fit on the notes
// folder's volume fails with this kind.
enum class RestoreFailure : std::uint8_t { NoRoom = 1 };

struct RestoreReport {
    std::filesystem::path safety_backup;
    std::size_t written = 0;
    std::size_t skipped = 0;
    // Why files or folders were left out beyond the preview's kinds: data
    // that failed their check, a symbolic link on the way.
    std::vector<std::string> messages;
};

// Refuses first when the files to be written, with a margin, need more
// than the notes folder's volume has free now ("not enough free space to
// restore: {needed} needed, {free} free"). Then makes a safety backup of
// the notes folder into `backups_dir` (its failure is "creating safety
// backup" and nothing is restored), refuses in the same way when the
// safety backup took the room, then creates the preview's folders and
// writes the archive's files in archive order: `Identical` never,
// `Overwrite` only with `overwrite`, `New` unless something appeared at
// the target since and `overwrite` is off. Nothing is written or created
// through a symbolic link anywhere below the notes folder. Each file is
// streamed from the archive in pieces to a temporary file and put in place
// atomically while `io_lock` is held, so the restore never writes at the
// same time as the note editor or the sync, and never holds a whole note
// in memory.
//
// When a step fails part-way (the volume fills up, a file can't be
// written), the restore is undone: the files it added and the folders it
// created are removed and the notes it replaced are written back from the
// safety backup, so the notes folder is as it was. The error then says
// "restore undone" before its cause; when even the undo fails, it names
// the safety backup that holds the notes as they were.
Result<RestoreReport> restore_backup(const BackupPreview& preview, const std::filesystem::path& notes_dir,
                                     const std::filesystem::path& backups_dir, bool overwrite,
                                     std::mutex& io_lock);

// Called before each file is written, with its path; an error it returns
// fails the restore there. Tests fill the volume or fail here; empty in the
// app.
inline std::function<Status(const notes::paths::RelPath&)> restore_write_hook;

}  // namespace velmora::backup
