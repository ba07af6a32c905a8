// Two folders whose names differ only in letter case cannot both be
// synced. When one of them is the synced folder and the other one is not
// (another program wrote under the old spelling of a folder renamed on
// another device), the notes of the other one join the synced folder, so
// that this device ends with the tree the others have instead of a quiet
// split. A note whose name the synced folder already holds stays where
// it is, and the scan goes on naming it as not synced.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "sync/database/entries.hpp"
#include "sync/local_scan.hpp"

namespace velmora::sync::engine {

// The twins of synced folders that the snapshot met, joined into them
// under `io_lock`. True when anything moved (the caller scans again).
bool join_case_twin_folders(const std::filesystem::path& notes_dir, const std::vector<database::Entry>& entries,
                            const local_scan::LocalSnapshot& snapshot, std::mutex& io_lock);

// Of two names that differ only in letter case, the one an entry records
// exactly is the one synced, whichever the walk met first: it takes the
// snapshot's item, and the other one is the clash the warning names.
void prefer_synced_spellings(const std::filesystem::path& notes_dir, const std::vector<database::Entry>& entries,
                             local_scan::LocalSnapshot& snapshot);

}  // namespace velmora::sync::engine
