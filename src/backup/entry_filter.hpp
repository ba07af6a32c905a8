// Which archive entries may be restored, and where.
#pragma once

#include <optional>
#include <string_view>

#include "backup/zip_reader.hpp"
#include "notes/paths.hpp"

namespace velmora::backup {

// True when any '/'-separated segment of the path is a hidden, temporary
// or system name (".git", "desktop.ini", "a.tmp", "~$x.docx", ...).
bool has_ignored_segment(std::string_view rel_path);

// The entry's path inside the notes folder, or none when it must not be
// restored: a symbolic link; a name with NUL, absolute ("/x", "C:x") or
// climbing above the archive's root with ".."; a name RelPath refuses
// ("." or ".." segments, nothing left); a hidden or temporary segment.
std::optional<notes::paths::RelPath> entry_rel_path(const ZipEntry& entry);

}  // namespace velmora::backup
