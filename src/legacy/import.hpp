// Writing a planned legacy import into the notes folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "legacy/scan.hpp"

namespace velmora::legacy {

struct ImportReport {
    std::vector<std::string> errors;  // one per folder or note that failed
    std::size_t created = 0;          // notes written with status New
    std::size_t skipped = 0;          // AlreadyPresent
    std::size_t renamed = 0;          // notes written with status Renamed
};

// Creates the scan's folders and writes its notes as new files, never over
// an existing file: a name taken since the scan gets " (2)", " (3)", ...
// before its extension. Only the legacy "start.txt" may replace the notes
// folder's "start.txt", and only while that still holds the placeholder.
// A failing folder or note adds an error text and the rest goes on.
// Legacy files are read without following symbolic links, nothing is
// written through one, and each write happens while `io_lock` is held.
ImportReport apply(const LegacyScan& scan, const std::filesystem::path& notes_dir, std::mutex& io_lock);

}  // namespace velmora::legacy
