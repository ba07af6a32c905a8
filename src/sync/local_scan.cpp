/*
 * Builds a LocalSnapshot by passing the entries and errors of one tree walk to a ScanVisitor, and
 * answers questions about the finished snapshot. The walker does the traversal, while the visitor
 * fills the snapshot with the help of the hash cache. A scan also marks the snapshot's digests as
 * unstored, which is what makes cache_rows list them.
 */
#include "sync/local_scan.hpp"

#include <sys/stat.h>

#include <utility>

#include <fmt/format.h>

#include "sync/scan_visitor.hpp"
#include "sync/tree_walk.hpp"

namespace velmora::sync::local_scan {

using notes::paths::RelPath;

const LocalItem* LocalSnapshot::get(const RelPath& path) const {
    auto it = items.find(path.key());
    return it == items.end() ? nullptr : &it->second;
}

// Asks whether `path` is inside a listed item; has_unknown_within asks the reverse. With "a/b"
// unreadable, "a/b/c.md" is unknown and "a" is not, but "a" has an unknown within it.
bool LocalSnapshot::is_unknown(const RelPath& path) const {
    for (const auto* list : {&unreadable, &links, &in_flight, &unmounted})
        for (const RelPath& u : *list)
            if (path.is_within(u)) return true;
    return false;
}

bool LocalSnapshot::has_unknown_within(const RelPath& path) const {
    for (const auto* list : {&unreadable, &links, &in_flight, &unmounted})
        for (const RelPath& u : *list)
            if (u.is_within(path)) return true;
    return false;
}

std::vector<database::CacheRowView> cache_rows(const LocalSnapshot& snapshot) {
    std::vector<database::CacheRowView> rows;
    if (!snapshot.cache_rows_unstored) return rows;
    rows.reserve(snapshot.items.size());
    for (const auto& [key, item] : snapshot.items) {
        // Neither kind carries digests, so a row for it would cache empty ones.
        if (item.is_folder || item.too_large) continue;
        rows.emplace_back(item.path.str(),
                          database::CachedHash{static_cast<std::int64_t>(item.size), item.mtime_ns, item.sha256,
                                               item.md5, item.inode});
    }
    return rows;
}

bool scan_filter(std::string_view name) { return !notes::paths::is_ignored_name(name); }

Result<LocalSnapshot> scan(const std::filesystem::path& notes_dir, const HashCache& cache,
                           std::uint64_t max_file_bytes) {
    struct stat root_st;
    // stat follows symbolic links, so the notes folder itself may be a link to a folder.
    if (::stat(notes_dir.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode))
        return Error(fmt::format("notes folder {} is missing", notes_dir.string()));

    LocalSnapshot snap;
    snap.max_file_bytes = max_file_bytes;
    // Twice the buckets of the items expected: an insertion then rarely
    // finds its bucket taken, and the chain it would walk lies scattered
    // over the whole snapshot.
    snap.items.reserve(cache.size() * 2);
    snap.cache_rows_unstored = true;
    ScanVisitor visitor(snap, &cache, nullptr);
    TreeWalker walker;
    walker.on_error = [&](std::string_view rel, int err) { visitor.walk_error(rel, err); };
    walker.visit = [&](const WalkEntry& e) { return visitor.visit(e); };
    walker.read_file_stats = true;
    int err = walk_tree(notes_dir.string(), walker);
    // A failure to list the root can also reach the visitor through on_error. Other errors handed
    // to the visitor do not fail the scan here.
    if (err == 0) err = visitor.root_error;
    if (err != 0) return Error::from_errno(fmt::format("cannot list notes folder {}", notes_dir.string()), err);
    return snap;
}

}  // namespace velmora::sync::local_scan
