// Whether an item the plan found missing is still missing when a deletion
// is about to be repeated in Drive. Letter case is ignored, and an item
// waiting half-way through a case-only rename counts as there.
#pragma once

#include <filesystem>

#include "notes/paths.hpp"

namespace velmora::sync::engine {

// True when an item of the kind asked for (a folder, else a note or a
// link) is at `path` below `notes_dir` under any spelling of letter case,
// when it (or a folder above it) waits in a parking folder of a case-only
// rename, or when a folder on the way cannot be listed. The caller holds
// the I/O lock.
bool may_still_exist(const std::filesystem::path& notes_dir, const notes::paths::RelPath& path, bool folder);

}  // namespace velmora::sync::engine
