// Reading a file below a trusted folder without following any symbolic
// link on the way: each component is opened relative to the previous one.
#pragma once

#include <filesystem>
#include <string>

#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::legacy {

// The bytes of `root`/`rel` when every folder on the way and the file
// itself are real (no symbolic link) and the file is a regular file. The
// error is the system's text alone (ELOOP/ENOTDIR for a link); callers add
// the path.
Result<std::string> read_beneath(const std::filesystem::path& root, const notes::paths::RelPath& rel);

}  // namespace velmora::legacy
