// The scan of the notes folder: every note and folder with its digests,
// taking the digests from the hash cache when a file's size and
// modification time are unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "notes/paths.hpp"
#include "sync/node_pool.hpp"
#include "sync/notice.hpp"
#include "sync/database/local_cache.hpp"
#include "utils/result.hpp"

namespace velmora::sync::local_scan {

struct LocalItem {
    notes::paths::RelPath path;
    // Held in place rather than on the heap: a scan carries two digests
    // for every file.
    database::Digest sha256;  // empty for folders and files over the size limit
    database::Digest md5;     // likewise
    std::uint64_t size = 0;
    bool is_folder = false;
    bool too_large = false;
    // The modification time the digests belong to, in nanoseconds since
    // 1970 (0 when unknown, and for folders): a rescan reuses the digests
    // of a file whose size, time and inode number are unchanged.
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;  // the file's inode number (0 for folders)
};

// Items by RelPath::key. Their nodes come from a pool of the map's own.
// An item goes to another map as a value, not as a node handle: g++ 12's
// node handle never destroys its copy of the allocator once inserted,
// which would keep the whole pool alive.
using ItemMap = std::unordered_map<std::string, LocalItem, std::hash<std::string>, std::equal_to<std::string>,
                                   PoolAllocator<std::pair<const std::string, LocalItem>>>;

// The hash cache as stored: path text (exact, letter case included) to digests.
using HashCache = database::LocalCache;

struct LocalSnapshot {
    // Every kept file and folder, by RelPath::key.
    ItemMap items;
    // Paths left out because an item met earlier has the same key, in walk order.
    std::vector<notes::paths::RelPath> case_clashes;
    // True from a whole scan until its digests are stored in the hash
    // cache (cache_rows lists them); a rescan writes its own rows.
    bool cache_rows_unstored = false;
    // Files and folders that exist but could not be read (a folder that
    // cannot be listed, an entry whose metadata or content cannot be read).
    // Their state is unknown: the planner decides nothing at or below them.
    std::vector<notes::paths::RelPath> unreadable;
    // Symbolic links, which the sync never follows nor writes through:
    // unknown like unreadable items.
    std::vector<notes::paths::RelPath> links;
    // Items half-way through a case-only rename, waiting in a parking
    // folder beside their place: unknown for this pass, never missing.
    std::vector<notes::paths::RelPath> in_flight;
    // Folders that another disk is mounted on, met while the disk is away
    // (filled by the engine after the scan): unknown like unreadable items.
    std::vector<notes::paths::RelPath> unmounted;
    // Why items were left out: names that are not text, unreadable items,
    // case clashes (one notice per item).
    std::vector<Notice> notices;
    // The size limit of the scan: files above it carry no digests, and
    // Drive files above it are not downloaded.
    std::uint64_t max_file_bytes = std::numeric_limits<std::uint64_t>::max();

    // The item whose key equals the key of `path`.
    const LocalItem* get(const notes::paths::RelPath& path) const;
    // True when `path` lies at or below an unreadable item, a link, an
    // item in flight or a folder whose disk is away.
    bool is_unknown(const notes::paths::RelPath& path) const;
    // True when such an item lies at or below `path`.
    bool has_unknown_within(const notes::paths::RelPath& path) const;
    // True when anything is unknown.
    bool has_unknown() const {
        return !unreadable.empty() || !links.empty() || !in_flight.empty() || !unmounted.empty();
    }
};

// The hash-cache rows of a snapshot whose digests are not stored yet: the
// path text (as written) and digests of each file item that carries them.
// Empty once stored. The texts point into the snapshot's items.
std::vector<database::CacheRowView> cache_rows(const LocalSnapshot& snapshot);

// False for the names the walk skips (hidden and temporary names; a
// folder of such a name is not entered).
bool scan_filter(std::string_view name);

// Scans `notes_dir`. Files larger than `max_file_bytes` carry their size
// but no digests. Fails only when the notes folder is missing or cannot
// be listed.
Result<LocalSnapshot> scan(const std::filesystem::path& notes_dir, const HashCache& cache,
                           std::uint64_t max_file_bytes);

// Where the notes folder changed since a snapshot was made: paths below
// it, components joined by "/", as the file system names them.
struct ChangedPlaces {
    std::vector<std::string> folders;  // whose entries changed; "" the notes folder
    std::vector<std::string> items;    // the names the changes were about
};

// What a rescan read, and what it means for the hash cache.
struct Rescan {
    // The folders listed, in order ("" the notes folder); those read whole
    // are listed with every folder inside them.
    std::vector<std::string> listed;
    // Files whose cache row is new or changed (path as written, digests).
    std::vector<std::pair<std::string, database::CachedHash>> rows;
    // Path texts whose cache row no longer belongs to any file.
    std::vector<std::string> gone;
};

// Brings `snapshot`, a scan of `notes_dir` without case clashes, up to
// date with the changes at `places`, so that it holds what a whole scan
// would find now: each changed folder is listed again (the nearest folder
// of the snapshot above one it does not hold), and a folder met there that
// is new, took another's place or was named by a change is read whole.
// Digests come from the snapshot's items when a file's path, size and time
// are unchanged. The snapshot's cache rows are left empty (its digests
// are those stored once the Rescan's are). Fails when the notes folder is
// missing or cannot be listed, and when the rescan met names that differ
// only by letter case (a whole scan sorts those out); the snapshot is then
// unusable.
Result<Rescan> rescan(const std::filesystem::path& notes_dir, LocalSnapshot& snapshot, const ChangedPlaces& places);

}  // namespace velmora::sync::local_scan
