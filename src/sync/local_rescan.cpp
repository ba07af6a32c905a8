// The rescan of the folders where the notes folder changed since a
// snapshot: their entries are listed again and merged into it, so that it
// holds what a whole scan would find now.
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "sync/local_scan.hpp"
#include "sync/scan_visitor.hpp"
#include "sync/tree_walk.hpp"

namespace velmora::sync::local_scan {
namespace {

using notes::paths::RelPath;

// A folder of the snapshot: its path text and key ("" both for the notes folder).
struct HeldFolder {
    std::string path;
    std::string key;
    auto operator<=>(const HeldFolder&) const = default;
};

std::string_view parent_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The folder at `path` when the snapshot holds it under that very text.
std::optional<HeldFolder> held_folder(const LocalSnapshot& snap, std::string_view path) {
    if (path.empty()) return HeldFolder{};
    auto rel = RelPath::from_stored(path);
    if (!rel) return std::nullopt;
    std::string key = rel->key();
    auto it = snap.items.find(key);
    if (it == snap.items.end() || !it->second.is_folder || it->second.path != *rel) return std::nullopt;
    return HeldFolder{std::string(path), std::move(key)};
}

// The folders to list again, ancestors first: each changed folder, or the
// nearest folder above it that the snapshot holds (a folder new since, an
// ignored one, or one gone).
std::vector<HeldFolder> folders_to_list(const LocalSnapshot& snap, const std::vector<std::string>& changed) {
    std::vector<HeldFolder> out;
    for (std::string_view path : changed) {
        std::optional<HeldFolder> held = held_folder(snap, path);
        while (!held) {
            path = parent_of(path);
            held = held_folder(snap, path);
        }
        out.push_back(std::move(*held));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool at_or_below(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Moves the entries of the folders out of the snapshot, in one pass.
void take_out_entries(LocalSnapshot& snap, RescanState& state, const std::vector<HeldFolder>& folders) {
    TextSet keys;
    for (const HeldFolder& f : folders) keys.insert(f.key);
    for (auto it = snap.items.begin(); it != snap.items.end();) {
        const auto next = std::next(it);
        if (keys.count(parent_of(it->first))) move_item(snap.items, it, state.before);
        it = next;
    }
    for (const HeldFolder& f : folders) forget_entries_of(snap, f.path);
}

}  // namespace

Result<Rescan> rescan(const std::filesystem::path& notes_dir, LocalSnapshot& snap, const ChangedPlaces& places) {
    struct stat root_st;
    if (::stat(notes_dir.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode))
        return Error(fmt::format("notes folder {} is missing", notes_dir.string()));

    snap.cache_rows_unstored = false;
    RescanState state(snap.items);
    state.touched.insert(places.items.begin(), places.items.end());
    const std::vector<HeldFolder> folders = folders_to_list(snap, places.folders);
    take_out_entries(snap, state, folders);

    Rescan done;
    ScanVisitor visitor(snap, nullptr, &state);
    TreeWalker walker;
    walker.on_error = [&](std::string_view rel, int err) { visitor.walk_error(rel, err); };
    walker.visit = [&](const WalkEntry& e) {
        const bool enter = visitor.visit(e);
        if (enter && e.type == EntryType::Folder) done.listed.emplace_back(e.rel_path);
        return enter;
    };
    const std::string root = notes_dir.string();
    for (const HeldFolder& f : folders) {
        const bool read_whole =
            std::any_of(state.whole.begin(), state.whole.end(), [&](const std::string& w) { return at_or_below(f.path, w); });
        if (read_whole) continue;
        if (!f.path.empty()) {
            // Gone or replaced since by what an earlier folder's listing found.
            if (!held_folder(snap, f.path)) continue;
            visitor.start_in(*RelPath::from_stored(f.path), f.key);
        }
        done.listed.push_back(f.path);
        if (const int err = walk_tree_from(root, f.path, walker); err != 0) visitor.walk_error(f.path, err);
        if (visitor.root_error != 0)
            return Error::from_errno(fmt::format("cannot list notes folder {}", root), visitor.root_error);
        // Folders of the listing not met again: what they held is gone.
        std::vector<std::pair<std::string, std::string>> vanished;
        for (const auto& [key, item] : state.before)
            if (item.is_folder && parent_of(key) == f.key) vanished.emplace_back(key, item.path.str());
        for (const auto& [key, path] : vanished) take_out_below(snap, state, key, path);
    }
    if (!snap.case_clashes.empty()) return Error("names that differ only by letter case met in a rescan");

    for (const auto& [key, item] : state.before)
        if (!item.is_folder && !item.too_large) state.gone.push_back(item.path.str());
    done.rows = std::move(state.rows);
    done.gone = std::move(state.gone);
    return done;
}

}  // namespace velmora::sync::local_scan
