// Zip backups of the notes folder.
#pragma once

#include <filesystem>
#include <string>

#include "utils/result.hpp"

namespace velmora::backup {

// Writes a zip archive of the whole notes folder into `backups_dir`
// (created when missing) and returns the archive's path:
// "notes_<local time %Y%m%d_%H%M%S>.zip", or with "_2", "_3", ... before
// ".zip" when that name is taken. The archive is written as "<name>.partial",
// created exclusively (a name whose ".partial" already exists is passed
// over, so two backups in the same second never share a file), flushed to
// disk and renamed to its final name only when complete.
//
// Entries, in depth-first walk order with names in ascending byte order:
// every folder ("<path>/") and every regular file below the notes folder,
// except hidden and temporary names (and everything below them), symbolic
// links and names that are not valid UTF-8. Takes no lock: each note is
// read once when its turn comes. On failure no ".zip" is left behind.
Result<std::filesystem::path> create_backup(const std::filesystem::path& notes_dir,
                                            const std::filesystem::path& backups_dir);

// The same with the time stamp of the name given ("%Y%m%d_%H%M%S").
Result<std::filesystem::path> create_backup_stamped(const std::filesystem::path& notes_dir,
                                                    const std::filesystem::path& backups_dir,
                                                    const std::string& stamp);

}  // namespace velmora::backup
