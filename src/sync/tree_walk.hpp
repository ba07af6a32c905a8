// A depth-first walk of a folder tree that never follows symbolic links.
// Entries come in the order in which the file system lists them; a folder
// is visited before its contents, and its contents right after it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "sync/parallel_lstat.hpp"

namespace velmora::sync {

enum class EntryType { File, Folder, Symlink, Other, Unknown };

struct WalkEntry {
    std::string_view abs_path;   // the root joined with rel_path
    std::string_view rel_path;   // components below the root, joined by "/"
    std::string_view parent_rel; // rel_path without its last component ("" at the top)
    std::string_view name;       // the last component; abs_path, rel_path and name end
                                 // with a NUL, so their data() are C strings
    EntryType type;              // from the directory listing, else from lstat
    int dir_fd;                  // the open parent folder, for fstatat / openat on `name`
    std::string_view next_name;  // the entry listed after this one in the same folder
                                 // ("" after the last), for the visitor to look ahead
    const EntryStat* stat = nullptr;  // with TreeWalker::read_file_stats, the lstat of a
                                      // file (or an entry of unknown type) read a little
                                      // before this visit; else null
};

struct TreeWalker {
    // Called for every entry below the root; for a folder, returning false
    // keeps the walk out of it.
    std::function<bool(const WalkEntry&)> visit;
    // Called when a folder below the root cannot be listed (rel_path of the
    // folder, errno); the walk goes on with its siblings.
    std::function<void(std::string_view rel_path, int err)> on_error;
    // Read the metadata of a folder's files, some entries ahead of their
    // visits, on several threads where the machine has the cores; visit
    // then finds it in WalkEntry::stat.
    bool read_file_stats = false;
};

// Called after each name a folder listing reads (the folder's rel_path,
// the count read so far); a nonzero errno ends that listing with that
// error, as a failing disk would. Tests set it; empty in the app.
inline std::function<int(std::string_view rel_path, std::size_t listed)> listing_fault;

// Walks the tree below `root`. Returns 0, or the errno when the root
// itself cannot be listed (nothing is visited then).
int walk_tree(const std::string& root, const TreeWalker& walker);

// Walks the tree below the folder `from` (components below `root` joined
// by "/"), naming entries relative to `root` all the same. Returns 0, or
// the errno when that folder cannot be opened or listed (nothing is
// visited then).
int walk_tree_from(const std::string& root, std::string_view from, const TreeWalker& walker);

}  // namespace velmora::sync
