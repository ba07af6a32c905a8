/*
 * Measures the room on a volume and works out whether the files a restore would write fit into it.
 * space_needed counts whole blocks plus a margin, and space_shortfall compares that with the free
 * bytes. An exact fit is accepted.
 */
#include "backup/restore_space.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace velmora::backup {

namespace fs = std::filesystem;

Result<VolumeSpace> volume_space(const fs::path& folder) {
    fs::path probe = folder;
    struct statvfs st {};
    while (::statvfs(probe.c_str(), &st) != 0) {
        // Only a missing path moves the probe up to its parent; other errors, or having no parent
        // left, end the search.
        if (errno != ENOENT || !probe.has_relative_path() || probe.parent_path() == probe)
            return Error::from_errno("checking free space on " + folder.string(), errno);
        probe = probe.parent_path();
    }
    VolumeSpace space;
    space.free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    space.block = std::max<std::uint64_t>(st.f_frsize, 512);
    return space;
}

std::uint64_t space_needed(const std::vector<RestoreItem>& items, bool overwrite, std::uint64_t block) {
    block = std::max<std::uint64_t>(block, 1);
    std::uint64_t files = 0;
    for (const auto& item : items) {
        if (item.kind == RestoreKind::Identical || (item.kind == RestoreKind::Overwrite && !overwrite)) continue;
        // With 4096-byte blocks, 5000 bytes round up to 2 blocks, 8192 bytes. An empty file would
        // give 0 blocks and is counted as one.
        files += std::max<std::uint64_t>((item.size + block - 1) / block, 1) * block;
    }
    if (files == 0) return 0;
    // The 5 % share exceeds the 16 MiB minimum only once the files take more than 320 MiB.
    return files + std::max(files / 20, kSpaceMarginMin);
}

std::optional<SpaceShortfall> space_shortfall(const BackupPreview& preview, bool overwrite,
                                              const VolumeSpace& space) {
    const std::uint64_t needed = space_needed(preview.items, overwrite, space.block);
    if (needed <= space.free) return std::nullopt;
    return SpaceShortfall{needed, space.free};
}

std::string human_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    double x = static_cast<double>(bytes) / 1024.0;
    const char* unit = "KB";
    for (const char* bigger : {"MB", "GB"}) {
        if (x < 1024) break;
        x /= 1024;
        unit = bigger;
    }
    return fmt::format("{:.1f} {}", x, unit);
}

}  // namespace velmora::backup
