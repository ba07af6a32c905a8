// Whether a restore fits on the notes folder's volume. A restore that
// runs out of space part-way is undone, but it is better not to start
// one: the preview and the restore itself refuse when the files to be
// written, plus a margin, need more than is free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "backup/inspect.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

// The margin kept free beyond the files themselves: the larger of this
// and 5 % of what they take.
inline constexpr std::uint64_t kSpaceMarginMin = 16ull * 1024 * 1024;

// Free bytes and block size of the volume that holds `folder` (or, while
// it does not exist yet, its nearest existing parent). "checking free
// space on {folder}" with the cause.
Result<VolumeSpace> volume_space(const std::filesystem::path& folder);

// What the files a restore would write take on a volume with `block`-sized
// blocks (each rounded up to whole blocks), plus the margin; 0 when
// nothing is to be written. `Overwrite` items count only with `overwrite`.
std::uint64_t space_needed(const std::vector<RestoreItem>& items, bool overwrite, std::uint64_t block);

struct SpaceShortfall {
    std::uint64_t needed = 0;
    std::uint64_t free = 0;
};

// The shortfall when the restore of `preview` would not fit into `space`.
std::optional<SpaceShortfall> space_shortfall(const BackupPreview& preview, bool overwrite,
                                              const VolumeSpace& space);
// The same against the space measured at inspection time.
inline std::optional<SpaceShortfall> space_shortfall(const BackupPreview& preview, bool overwrite) {
    return space_shortfall(preview, overwrite, preview.space);
}

// "{n} B", or one decimal and KB, MB or GB: "1.5 GB".
std::string human_size(std::uint64_t bytes);

}  // namespace velmora::backup
