// The files a folder search reads, in the order the panel lists them: a
// walk of the notes folder in byte order of names that skips ignored
// names, symbolic links and folders it cannot open.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <vector>

#include "notes/paths.hpp"

namespace velmora::notes::search {

// Every regular file under `root` whose path is a valid note path, in walk
// order (a folder's entries sorted by their bytes, each folder's contents
// in place of its name). Stops early, with what it has, once `cancel` is
// set; the flag is tested before every directory entry. With more than
// one thread, the top-level folders are walked side by side; the order is
// the same.
std::vector<paths::RelPath> list_search_files(const std::filesystem::path& root,
                                              const std::atomic<bool>& cancel, std::size_t threads = 1);

}  // namespace velmora::notes::search
