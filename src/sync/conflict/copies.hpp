// Conflict copies: the Drive version of a note that changed on two devices,
// kept beside the note under a name made of the note's stem, "_conflict_",
// the device label, a time stamp and the note's extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/conflicts.hpp"

namespace velmora::sync::conflict {

struct ConflictCopy {
    notes::paths::RelPath path;                     // the conflict-copy file
    std::optional<notes::paths::RelPath> original;  // its note, when that is a regular file
    // The note it belongs to, whether or not that exists: the path its
    // conflicts row names, else the note its file name points at.
    std::optional<notes::paths::RelPath> note = std::nullopt;
};

// The name of the note a conflict copy belongs to: the stem cut at its last
// "_conflict_", the extension kept. None when the stem holds no marker.
std::optional<std::string> original_name(std::string_view file_name);

// Every regular file below `notes_dir` whose stem holds "_conflict_" or
// that an open conflicts row names as its copy (hidden and temporary names
// included, symbolic links not followed), paired with its note, sorted by
// path text. A copy named by a row belongs to that row's note (the newest
// row wins; a row that names no note pairs it with none); only a copy without a row is paired by its name, since a
// shortened name or a device label holding "_conflict_" points at the
// wrong note, and a name long enough to have been shortened is paired
// with no note at all. Unreadable parts of the tree are skipped.
std::vector<ConflictCopy> scan_conflict_copies(const std::filesystem::path& notes_dir,
                                               const std::vector<database::ConflictRecord>& rows = {});

// Whether the open row names a conflict copy that is no longer a regular
// file in the notes folder (deleted by hand, or resolved on another device).
bool copy_is_gone(const database::ConflictRecord& row, const std::filesystem::path& notes_dir);

}  // namespace velmora::sync::conflict
