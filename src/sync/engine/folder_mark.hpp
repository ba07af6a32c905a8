// The notes folder's own mark: a small hidden file at its top holding a
// random id, written when the folder is first synced and kept in sync.db
// beside the Drive mapping. The folder whose mark holds the stored id is
// the synced folder, whatever its path, device or inode; a folder without
// the mark, or with another id, is another folder. Hidden names are never
// synced, backed up, searched or listed, so the mark stays on this device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::sync::engine {

inline constexpr std::string_view kFolderMarkName = ".velmora-folder-id";

// The id in the folder's mark; none when the folder has no mark or the
// mark cannot be read (a folder that cannot show its mark is not taken for
// the synced one).
std::optional<std::string> read_folder_mark(const std::filesystem::path& folder);

// Writes the mark with `id`, replacing any other in one step and flushing
// it and the folder to stable storage ("writing {path}" on failure).
Status write_folder_mark(const std::filesystem::path& folder, std::string_view id);

}  // namespace velmora::sync::engine
