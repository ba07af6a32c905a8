// Disks mounted on folders inside the notes folder. While such a disk is
// away its mount point is an empty folder of the parent's disk: read as
// it stands, every note on the disk would look deleted, and anything
// written into the bare folder would lie hidden under the disk when it
// returns. So each folder whose device differs from its parent's is
// remembered, and met again on its parent's device it is unknown: nothing
// is planned at or below it until the disk is back.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "notes/paths.hpp"
#include "sync/local_scan.hpp"

namespace velmora::sync::engine {

// The folders of `snapshot` whose device differs from their parent's (the
// notes folder's, at the top), by path text, in key order.
std::vector<notes::paths::RelPath> find_mount_points(const std::filesystem::path& notes_dir,
                                                     const local_scan::LocalSnapshot& snapshot);

// Makes `folder` unknown in `snapshot`: the folder stays as an item, what
// the scan found below it is dropped, and one NotMounted notice is added.
void hold_unmounted(local_scan::LocalSnapshot& snapshot, const notes::paths::RelPath& folder);

// The mounts at or below `notes_dir` as this process sees them; "" when
// the table cannot be read. A disk mounted or taken away among the notes
// changes no watched folder, so whatever stands in for a new scan is
// checked against this; mounts elsewhere do not matter.
std::string read_mount_table(const std::filesystem::path& notes_dir);

// The stored list of mount points (one path a line) and back.
std::set<std::string> parse_mount_points(const std::string& stored);
std::string format_mount_points(const std::set<std::string>& paths);

}  // namespace velmora::sync::engine
