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

namespace velmora::sync::conflict {

struct ConflictCopy {
    notes::paths::RelPath path;                     // the conflict-copy file
    std::optional<notes::paths::RelPath> original;  // its note, when that is a regular file
};

// The name of the note a conflict copy belongs to: the stem cut at its last
// "_conflict_", the extension kept. None when the stem holds no marker.
std::optional<std::string> original_name(std::string_view file_name);

// Every regular file below `notes_dir` whose stem holds "_conflict_" (hidden
// and temporary names included, symbolic links not followed), paired with
// its note, sorted by path text. Unreadable parts of the tree are skipped.
std::vector<ConflictCopy> scan_conflict_copies(const std::filesystem::path& notes_dir);

}  // namespace velmora::sync::conflict
