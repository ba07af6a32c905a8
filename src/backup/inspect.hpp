// Looking into a backup before restoring it: which notes it holds, how each
// compares with the notes folder, and which entries can't be restored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

// Limits an archive must keep to be restored.
inline constexpr std::uint64_t kMaxEntries = 200'000;
inline constexpr std::uint64_t kMaxTotalBytes = 4ull * 1024 * 1024 * 1024;

// An archive beyond them fails with this kind (one that is no ZIP
// archive fails with ZipReader::Failure::NotZip).
enum class InspectFailure : std::uint8_t { TooLarge = 1 };

enum class RestoreKind : std::uint8_t {
    New = 0,        // no regular file at the path
    Overwrite = 1,  // a regular file with other bytes (or unreadable) is there
    Identical = 2,  // a regular file with the same bytes is there
};

struct RestoreItem {
    notes::paths::RelPath path;
    std::uint64_t size = 0;  // uncompressed bytes
    RestoreKind kind = RestoreKind::New;
};

// Room on the notes folder's volume, measured when the backup is inspected
// (a preview made by hand without measuring sets no limit).
struct VolumeSpace {
    std::uint64_t free = UINT64_MAX;  // bytes an ordinary write may still take
    std::uint64_t block = 4096;       // what one file takes at least, and the unit it grows by
};

struct BackupPreview {
    std::filesystem::path archive;             // as given
    std::vector<RestoreItem> items;            // file entries, archive order
    std::vector<notes::paths::RelPath> folders;  // folder entries, archive order
    // One text per entry left out: its name for an unsafe name, "{name}
    // (too large)" over 512 MiB, "{name} (damaged: {reason})" for data that
    // fail their check.
    std::vector<std::string> skipped;
    std::uint64_t total_size = 0;              // sum of the items' sizes
    VolumeSpace space;                         // of the notes folder, at inspection time
};

// Opens the archive, checks it against the limits (at most 200,000
// entries, 512 MiB per entry, 4 GiB in all) and classifies every file
// entry against the notes folder. Every file entry's data are read and
// checked (CRC and length) as it is read, piece by piece, never whole;
// damaged entries are listed as skipped. Also measures the free space on
// the notes folder's volume (restore_space.hpp decides whether it is
// enough).
Result<BackupPreview> inspect_backup(const std::filesystem::path& archive,
                                     const std::filesystem::path& notes_dir);

// Each item's path text to its kind; a later item wins over an earlier one.
std::map<std::string, RestoreKind> kinds_by_path(const std::vector<RestoreItem>& items);

}  // namespace velmora::backup
