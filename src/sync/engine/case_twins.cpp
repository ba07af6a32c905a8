/*
 * Settles pairs of paths that differ only in letter case by asking which exact spelling the
 * entries record. Both public functions walk the snapshot's case_clashes and look up the item held
 * under the same key. prefer_synced_spellings changes only the snapshot, reading the disk just to
 * describe the new holder. join_case_twin_folders changes only the disk, under io_lock, so once it
 * returns true the snapshot no longer matches the tree.
 */
#include "sync/engine/case_twins.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_set>

#include "platform/fs.hpp"
#include "utils/hash.hpp"
#include "utils/log.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

// Uses lstat, so a link to a folder does not count as a folder and join never descends into one.
bool is_folder(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry in `dir` whose name matches `name` by case fold.
std::optional<fs::path> entry_like(const fs::path& dir, const std::string& name) {
    const std::string key = notes::paths::lower_key(name);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (notes::paths::lower_key(it->path().filename().string()) == key) return it->path();
    return std::nullopt;
}

// Moves what `from` holds into `into`, folder by folder; a name `into`
// already holds (any letter case) stays behind. True when anything moved.
bool join(const fs::path& from, const fs::path& into) {
    bool moved = false;
    // The list is complete before the first rename, since the standard leaves open whether a
    // running iterator sees entries that are moved out.
    std::vector<fs::path> children;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const fs::path& child : children) {
        const std::string name = child.filename().string();
        if (auto held = entry_like(into, name)) {
            // The recursive call stands left of ||, so it runs even when something has already
            // moved. With `Sub/a.md` in `from` and `sub/b.md` in `into`, a.md ends up in `sub`; if
            // either name were a file, the child would stay.
            if (is_folder(child) && is_folder(*held)) moved = join(child, *held) || moved;
            continue;
        }
        // A child that fails to move stays in `from`, and the rmdir below then fails on the
        // non-empty folder.
        if (platform::rename_noreplace(child, into / name) == 0) moved = true;
    }
    ::rmdir(from.c_str());  // only when nothing stayed behind
    return moved;
}

// The item at `path` as the scan would describe it, of the same kind as
// `held`; none when it is not that kind or cannot be read.
std::optional<local_scan::LocalItem> describe(const fs::path& notes_dir, const RelPath& path,
                                              const local_scan::LocalItem& held, std::uint64_t max_file_bytes) {
    struct stat st;
    const fs::path p = path.to_fs(notes_dir);
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    local_scan::LocalItem item{path, {}, {}, 0, false, false};
    if (S_ISDIR(st.st_mode)) {
        if (!held.is_folder) return std::nullopt;
        item.is_folder = true;
        return item;
    }
    if (!S_ISREG(st.st_mode) || held.is_folder) return std::nullopt;
    item.size = static_cast<std::uint64_t>(st.st_size);
    // Checked before opening, so an oversized file is never read: it keeps the size from lstat and
    // empty digests.
    if (item.size > max_file_bytes) {
        item.too_large = true;
        return item;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    auto digests = utils::hash_bytes(bytes);
    item.sha256 = std::move(digests.sha256);
    item.md5 = std::move(digests.md5);
    // Taken from the bytes just hashed, so size and digests agree even if the file changed after
    // the lstat.
    item.size = bytes.size();
    return item;
}

}  // namespace

void prefer_synced_spellings(const fs::path& notes_dir, const std::vector<database::Entry>& entries,
                             local_scan::LocalSnapshot& snapshot) {
    if (snapshot.case_clashes.empty()) return;
    std::unordered_set<std::string> synced;
    // Exact spellings, not keys: both twins share one key, which could not tell them apart.
    for (const auto& e : entries)
        if (!e.unparsed_path) synced.insert(e.local_path.str());
    for (RelPath& clash : snapshot.case_clashes) {
        const auto held = snapshot.items.find(clash.key());
        if (held == snapshot.items.end()) continue;
        // Swaps only when the clash alone is recorded. With an entry for `Plan.md`, a held
        // `plan.md` gives way to the clash `Plan.md`; if both or neither are recorded, the walk's
        // choice stands.
        if (synced.count(clash.str()) == 0 || synced.count(held->second.path.str()) > 0) continue;
        auto item = describe(notes_dir, clash, held->second, snapshot.max_file_bytes);
        if (!item) continue;
        // Copied now because the held item is overwritten below, while the notices and the clash
        // still need its old path.
        RelPath other = held->second.path;
        for (Notice& n : snapshot.notices)
            if (n.kind == NoticeKind::CaseClash && n.path == clash.str()) {
                n.path = other.str();
                n.detail = clash.str();
            }
        // The map key stays right, as the new path folds to the same one.
        held->second = std::move(*item);
        clash = std::move(other);
    }
}

bool join_case_twin_folders(const fs::path& notes_dir, const std::vector<database::Entry>& entries,
                            const local_scan::LocalSnapshot& snapshot, std::mutex& io_lock) {
    std::unordered_set<std::string> synced_folders;
    for (const auto& e : entries)
        if (e.kind == database::EntryKind::Folder && !e.unparsed_path) synced_folders.insert(e.local_path.str());
    bool moved = false;
    for (const RelPath& clash : snapshot.case_clashes) {
        const local_scan::LocalItem* held = snapshot.get(clash);
        if (held == nullptr || !held->is_folder) continue;
        const bool held_synced = synced_folders.count(held->path.str()) > 0;
        const bool clash_synced = synced_folders.count(clash.str()) > 0;
        if (held_synced == clash_synced) continue;  // neither, or both: nothing tells them apart
        const RelPath& synced = held_synced ? held->path : clash;
        const RelPath& other = held_synced ? clash : held->path;
        // Taken anew for each pair and held from the folder checks through the whole join.
        std::lock_guard lock(io_lock);
        const fs::path from = other.to_fs(notes_dir);
        const fs::path into = synced.to_fs(notes_dir);
        // The snapshot may be out of date by now, so both folders are checked again under the
        // lock.
        if (!is_folder(from) || !is_folder(into)) continue;
        if (join(from, into)) {
            moved = true;
            velmora::log::get("velmora::sync::engine")
                ->info("{}: joined the synced folder {}, which differs from it only by letter case", other, synced);
        }
    }
    return moved;
}

}  // namespace velmora::sync::engine
