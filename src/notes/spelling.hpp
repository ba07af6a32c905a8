// The spelling a folder already has on disk. Two folders whose names
// differ only in letter case cannot both be synced, so a note placed into
// a folder under another spelling goes into the folder that is there.
#pragma once

#include <filesystem>
#include <optional>

#include "notes/paths.hpp"

namespace velmora::notes::manager {

// `folder` with each component that is missing on disk under its own
// spelling, while exactly one folder beside it matches it apart from
// letter case, spelled as that folder is. Components below the first one
// that exists under no spelling stay as given. None stays none (the top
// of the notes folder).
std::optional<paths::RelPath> spelled_as_on_disk(const std::filesystem::path& root,
                                                 const std::optional<paths::RelPath>& folder);

}  // namespace velmora::notes::manager
