// A name in the notes folder that differs from another only in letter case:
// the sync keeps one note per case-insensitive path, so an import must not
// write "Notes.txt" beside "notes.txt".
#pragma once

#include <filesystem>
#include <optional>

#include "notes/paths.hpp"

namespace velmora::legacy {

// The entry of `target`'s folder whose name has the same key as
// `target`'s name but other letters (a file or a folder); none when the
// folder holds no such entry or cannot be listed.
std::optional<notes::paths::RelPath> case_twin(const std::filesystem::path& notes_dir,
                                               const notes::paths::RelPath& target);

}  // namespace velmora::legacy
