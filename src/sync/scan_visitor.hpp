// What one walk over the notes folder makes of each entry: the item of the
// snapshot, a notice, or nothing. The whole scan and the rescan of some
// folders share it; nothing outside the local scan uses it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sync/hash_cache_index.hpp"
#include "sync/local_scan.hpp"
#include "sync/tree_walk.hpp"
#include "utils/text_hash.hpp"

namespace spdlog {
class logger;
}

namespace velmora::sync::local_scan {

using TextSet = std::unordered_set<std::string, utils::TextHash, std::equal_to<>>;

// What a rescan keeps beside the snapshot while it walks.
struct RescanState {
    // `items` is the map of the snapshot rescanned.
    explicit RescanState(const ItemMap& items) : before(items.get_allocator()) {}

    // Items taken out of the snapshot to be listed again: their digests
    // stand in for the hash cache, and those left over at the end are gone.
    // It shares the snapshot's pool, so the blocks one frees the other reuses.
    ItemMap before;
    // Paths (as written) whose event named them: a folder among them is
    // read again whole.
    TextSet touched;
    // Folders read again whole in this rescan (path text).
    TextSet whole;
    // Files whose cache row is new or changed, and paths whose row is gone.
    std::vector<std::pair<std::string, database::CachedHash>> rows;
    std::vector<std::string> gone;
};

// Moves the item at `it` from `from` to `to` (which has none of its key).
// Items move as values, never as node handles: g++ 12's node handle leaks
// its copy of the allocator once inserted, and with it the whole pool.
void move_item(ItemMap& from, ItemMap::iterator it, ItemMap& to);

// Moves every item below the folder of key `key` and path text `path` out
// of the snapshot into `state.before`, and drops what the snapshot says of
// unknown items below it.
void take_out_below(LocalSnapshot& snap, RescanState& state, std::string_view key, std::string_view path);

// Drops what the snapshot says of unknown items (unreadable, links, in
// flight, their notices) that are entries of the folder `path`, and of the
// folder's own listing.
void forget_entries_of(LocalSnapshot& snap, std::string_view path);

class ScanVisitor {
public:
    // Digests come from `cache` (exact path text) when given, else from
    // the items of `rescan` when given.
    ScanVisitor(LocalSnapshot& snap, const HashCache* cache, RescanState* rescan);
    ~ScanVisitor();

    // The listing of the folder `rel` ("" the notes folder) broke off or
    // could not begin.
    void walk_error(std::string_view rel, int err);
    // Whether the walk goes into the entry (meaningful for folders only).
    bool visit(const WalkEntry& e);
    // Makes the folder `path` known as the parent of the entries of a walk
    // that starts in it.
    void start_in(const notes::paths::RelPath& path, std::string key);

    // The listing of the notes folder itself broke off: every note not yet
    // listed is unknown, so there is no snapshot at all.
    int root_error = 0;

private:
    struct Folder {
        std::optional<notes::paths::RelPath> path;
        std::string key;
    };

    void tell(NoticeKind kind, std::string_view shown, std::string detail);
    void unreadable(notes::paths::RelPath path, int err);
    void unreadable_file(notes::paths::RelPath path, int err);
    const Folder* parent_of(const WalkEntry& e);
    void note_parked(const WalkEntry& e);
    bool enter_folder(const WalkEntry& e, const notes::paths::RelPath& path, const std::string& key);
    // Fills in the file's `item` (its path set); false when the file is
    // left out (gone, not a regular file, unreadable).
    bool take_file(const WalkEntry& e, const std::string& key, LocalItem& item);
    const database::CachedHash* digests(int dir_fd, const char* name, const notes::paths::RelPath& path,
                                        const std::string& key, const struct stat& st);
    const database::CachedHash* cached(const notes::paths::RelPath& path, const std::string& key);
    // Asks the memory for the cache rows of the file and of the entry
    // listed after it, to be there once the file's metadata is read.
    void look_ahead(const WalkEntry& e, const notes::paths::RelPath& path);
    bool readable(int dir_fd, const char* name, const struct stat& st) const;
    // An item is in the snapshot under `key`: the rescan's bookkeeping of
    // what it replaces.
    void placed(const std::string& key, const LocalItem& item, const database::CachedHash* row);

    LocalSnapshot& snap_;
    std::shared_ptr<spdlog::logger> logger_;
    const HashCache* cache_;
    std::optional<HashCacheIndex> cache_index_;  // over cache_, when given
    std::uint64_t path_hash_ = 0;                // of the file being taken, in cache_index_
    std::string ahead_;                          // the path text of the entry after it
    RescanState* rescan_;
    const uid_t euid_;
    std::unordered_map<std::string, Folder, utils::TextHash, std::equal_to<>> folders_;
    const Folder top_{};
    std::string last_parent_rel_;           // the folder of the entry visited last,
    const Folder* last_parent_ = nullptr;   // as found in folders_
    std::string content_;                   // the bytes of the file being hashed, reused
    database::CachedHash from_before_;      // the digests of an item listed again
    database::CachedHash fresh_;            // the digests of the file hashed last
};

}  // namespace velmora::sync::local_scan
