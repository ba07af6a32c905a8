// Restoring a backup that was inspected before.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "backup/inspect.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

struct RestoreReport {
    std::filesystem::path safety_backup;
    std::size_t written = 0;
    std::size_t skipped = 0;
    // Why files or folders were left out beyond the preview's kinds: data
    // that failed their check, a symbolic link on the way.
    std::vector<std::string> messages;
};

// Makes a safety backup of the notes folder into `backups_dir` first (its
// failure is "creating safety backup" and nothing is restored), then
// creates the preview's folders and writes the archive's files in archive
// order: `Identical` never, `Overwrite` only with `overwrite`, `New` unless
// something appeared at the target since and `overwrite` is off. Nothing
// is written or created through a symbolic link anywhere below the notes
// folder. Each file is written atomically while `io_lock` is held, so the
// restore never writes at the same time as the note editor or the sync.
// Files already written stay when a later step fails.
Result<RestoreReport> restore_backup(const BackupPreview& preview, const std::filesystem::path& notes_dir,
                                     const std::filesystem::path& backups_dir, bool overwrite,
                                     std::mutex& io_lock);

}  // namespace velmora::backup
