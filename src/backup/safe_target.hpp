// Guarding writes into the notes folder: a path taken from outside input
// (an archive entry, a legacy note) is written only when no symbolic link
// lies on its way below the notes folder, so nothing lands outside it.
#pragma once

#include <filesystem>

#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

// True when a component of `rel` below `root` is a symbolic link: every
// folder on the way, and the last component too when `include_last`. The
// look stops at the first component that does not exist (what is created
// there is a real folder). A component whose metadata can't be read (other
// than not existing) is an error.
Result<bool> symlink_on_the_way(const std::filesystem::path& root, const notes::paths::RelPath& rel,
                                bool include_last);

}  // namespace velmora::backup
