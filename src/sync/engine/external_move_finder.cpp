// Finding moves made outside the program. Every map is built once from
// the entries and the scan, so the cost grows with the number of entries
// and items, never with their product.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "sync/engine/external_moves.hpp"

namespace velmora::sync::engine {

using Entry = database::PlanningEntry;
using database::EntryKind;
using local_scan::LocalItem;
using local_scan::LocalSnapshot;
using notes::paths::RelPath;

namespace {

using Keys = std::unordered_set<std::string>;

using Found = planner::ScannedEntries;

// The scanned item at an entry's path, from `planner::scanned_at`.
const LocalItem* item_of(const planner::ScannedItem* found) { return found ? &found->second : nullptr; }

bool is_missing(const Entry& e, const planner::ScannedItem* found) { return !e.unparsed() && found == nullptr; }

// The text of `path` after its first `skip` components.
std::string_view below(const RelPath& path, std::size_t skip) {
    std::string_view text = path.str();
    for (std::size_t i = 0; i < skip; ++i) {
        const auto slash = text.find('/');
        if (slash == std::string_view::npos) return {};
        text.remove_prefix(slash + 1);
    }
    return text;
}

// `path` without its last `n` components; none when it has no more.
std::optional<RelPath> ancestor(const RelPath& path, std::size_t n) {
    std::optional<RelPath> out = path;
    for (std::size_t i = 0; i < n && out; ++i) out = out->parent();
    return out;
}

// What the scan and the entries say before any move is decided.
struct Facts {
    const std::vector<Entry>& entries;
    const LocalSnapshot& snapshot;
    const Found& found;
    Keys tracked;                                             // keys of every entry's path
    // Views of the entries' and the items' digests.
    std::unordered_map<std::string_view, std::size_t> missing_by_sha;  // base digest -> missing entries
    std::unordered_map<std::string_view, std::vector<const LocalItem*>> untracked_by_sha;

    Keys clashing;                                            // keys of names left out as case clashes

    Facts(const std::vector<Entry>& all, const LocalSnapshot& snap, const Found& at)
        : entries(all), snapshot(snap), found(at) {
        for (const auto& e : entries) tracked.insert(e.local_path.key());
        for (const auto& c : snapshot.case_clashes) clashing.insert(c.key());
        // A stored path that does not parse counts as missing here, so such
        // an entry still makes its content doubtful.
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].base_sha256() && found[i] == nullptr) ++missing_by_sha[*entries[i].base_sha256()];
        for (const auto& [key, item] : snapshot.items)
            if (!item.is_folder && !item.sha256.empty() && tracked.count(key) == 0)
                untracked_by_sha[item.sha256.view()].push_back(&item);
    }

    // The one untracked file that holds the missing note's content, when
    // nothing else could be meant.
    const LocalItem* found_by_content(std::size_t i) const {
        const Entry& e = entries[i];
        if (e.kind != EntryKind::File || !e.base_sha256() || !is_missing(e, found[i])) return nullptr;
        const auto candidates = untracked_by_sha.find(*e.base_sha256());
        if (candidates == untracked_by_sha.end() || candidates->second.size() != 1) return nullptr;
        if (missing_by_sha.at(*e.base_sha256()) != 1) return nullptr;
        return candidates->second.front();
    }

    // Nothing at all is at `path`: no item, no name that clashes with
    // one, nothing unknown.
    bool nothing_at(const RelPath& path) const {
        const std::string key = path.key();
        return snapshot.items.count(key) == 0 && clashing.count(key) == 0 && !snapshot.is_unknown(path);
    }

    // An untracked item of the entry's kind at `key`.
    const LocalItem* untracked_at(const std::string& key, EntryKind kind) const {
        if (tracked.count(key) > 0) return nullptr;
        const auto it = snapshot.items.find(key);
        if (it == snapshot.items.end() || it->second.is_folder != (kind == EntryKind::Folder)) return nullptr;
        return &it->second;
    }
};

// Finds the folders that moved as a whole, given the notes found by
// content (`by_content`, per entry position) and the items they took.
class FolderMoves {
public:
    FolderMoves(const Facts& facts, const std::vector<const LocalItem*>& by_content)
        : facts_(facts), by_content_(by_content) {
        for (const auto* item : by_content)
            if (item != nullptr) claimed_.insert(item->path.key());
        index_missing_folders();
    }

    // Deepest folders first, so that a folder renamed inside a folder
    // that moved is known before its parent is looked at; a rewrite that
    // an outer folder's rewrite already implies is dropped. Shallowest
    // first in the result.
    std::vector<PathRewrite> find() {
        std::vector<std::size_t> deepest_first = folders_;
        std::stable_sort(deepest_first.begin(), deepest_first.end(), [&](std::size_t a, std::size_t b) {
            return facts_.entries[a].local_path.depth() > facts_.entries[b].local_path.depth();
        });
        std::vector<PathRewrite> found;
        for (const std::size_t f : deepest_first) {
            const Entry& folder = facts_.entries[f];
            if (auto to = follow(f)) found.push_back({folder.local_path, *to, true});
        }
        std::stable_sort(found.begin(), found.end(), [](const PathRewrite& a, const PathRewrite& b) {
            return a.from.depth() < b.from.depth();
        });
        std::vector<PathRewrite> out;
        for (const PathRewrite& r : found) {
            bool implied = false;
            for (const PathRewrite& outer : out)
                if (r.from.is_within(outer.from) && r.from.rebase(outer.from, outer.to).value_or(r.from).key() ==
                                                        r.to.key())
                    implied = true;
            if (!implied) out.push_back(r);
        }
        return out;
    }

    // True when the note's move is carried by a folder's: it stays at the
    // same place below the folder's new path.
    bool carries(const Entry& note, const RelPath& to) const {
        for (auto dir = note.local_path.parent(); dir; dir = dir->parent()) {
            const auto it = new_place_.find(dir->key());
            if (it == new_place_.end()) continue;
            return note.local_path.rebase(*dir, it->second).value_or(note.local_path).key() == to.key();
        }
        return false;
    }

private:
    const Facts& facts_;
    const std::vector<const LocalItem*>& by_content_;
    std::vector<std::size_t> folders_;  // missing folder entries, shallowest first
    std::unordered_map<std::string, std::vector<std::size_t>> below_;  // folder key -> entries below it
    Keys claimed_;                      // untracked items already given to an entry
    std::unordered_map<std::string, RelPath> new_place_;  // followed folder key -> its new path

    void index_missing_folders() {
        const auto& entries = facts_.entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.kind == EntryKind::Folder && is_missing(e, facts_.found[i]) &&
                !facts_.snapshot.is_unknown(e.local_path))
                if (below_.try_emplace(e.local_path.key()).second) folders_.push_back(i);
        }
        if (folders_.empty()) return;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].unparsed()) continue;
            for (auto dir = entries[i].local_path.parent(); dir; dir = dir->parent()) {
                const auto it = below_.find(dir->key());
                if (it != below_.end()) it->second.push_back(i);
            }
        }
        std::stable_sort(folders_.begin(), folders_.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].local_path.depth() < entries[b].local_path.depth();
        });
    }

    // True when `path`, or a folder above it inside `top`, was followed.
    bool followed_within(const RelPath& path, const RelPath& top) const {
        for (std::optional<RelPath> dir = path; dir && dir->key() != top.key(); dir = dir->parent())
            if (new_place_.count(dir->key()) > 0) return true;
        return false;
    }

    // The one new place that the folder's notes found by content point
    // at; none when they point nowhere or at two places.
    std::optional<RelPath> new_place(const Entry& folder, const std::vector<std::size_t>& inside) const {
        std::optional<RelPath> place;
        const std::size_t skip = folder.local_path.depth() + 1;
        for (const std::size_t i : inside) {
            const LocalItem* found = by_content_[i];
            if (found == nullptr) continue;
            const std::string tail = notes::paths::lower_key(below(facts_.entries[i].local_path, skip));
            const std::size_t tail_parts = facts_.entries[i].local_path.depth() + 1 - skip;
            auto root = ancestor(found->path, tail_parts);
            if (!root || found->path.key() != root->key() + "/" + tail) continue;
            if (place && place->key() != root->key()) return std::nullopt;
            place = std::move(root);
        }
        if (place) return place;
        // No note of its own tells: a folder inside that was followed,
        // perhaps under a new name of its own, points at its new parent.
        for (const std::size_t i : inside) {
            const Entry& e = facts_.entries[i];
            if (e.kind != EntryKind::Folder || e.local_path.parent()->key() != folder.local_path.key()) continue;
            const auto moved = new_place_.find(e.local_path.key());
            if (moved == new_place_.end()) continue;
            auto root = moved->second.parent();
            if (!root) return std::nullopt;
            if (place && place->key() != root->key()) return std::nullopt;
            place = std::move(root);
        }
        return place;
    }

    // The folder's new path when its whole content is there; none otherwise.
    std::optional<RelPath> follow(std::size_t f) {
        const Entry& folder = facts_.entries[f];
        const std::vector<std::size_t>& inside = below_.at(folder.local_path.key());
        auto to = new_place(folder, inside);
        if (!to) return std::nullopt;
        const std::string to_key = to->key();
        if (!facts_.untracked_at(to_key, EntryKind::Folder) || claimed_.count(to_key) > 0) return std::nullopt;
        if (facts_.snapshot.is_unknown(*to)) return std::nullopt;

        Keys taken{to_key};
        const std::size_t skip = folder.local_path.depth() + 1;
        for (const std::size_t i : inside) {
            if (by_content_[i] != nullptr) continue;
            const Entry& e = facts_.entries[i];
            // Carried by a folder inside that was followed on its own.
            if (followed_within(e.local_path, folder.local_path)) continue;
            const std::string tail(below(e.local_path, skip));
            const std::string key = to_key + "/" + notes::paths::lower_key(tail);
            // Deleted on the way: nothing at its place in the new folder.
            if (facts_.nothing_at(RelPath::child_of(*to, tail))) continue;
            if (!facts_.untracked_at(key, e.kind) || claimed_.count(key) > 0 || !taken.insert(key).second)
                return std::nullopt;
        }
        claimed_.insert(taken.begin(), taken.end());
        new_place_.emplace(folder.local_path.key(), *to);
        return to;
    }
};

}  // namespace

std::vector<PathRewrite> find_external_moves(const std::vector<database::Entry>& entries,
                                             const LocalSnapshot& snapshot) {
    const auto packed = database::planning_entries(entries);
    return find_external_moves(packed, snapshot, planner::scanned_at(packed, snapshot));
}

std::vector<PathRewrite> find_external_moves(const std::vector<Entry>& entries, const LocalSnapshot& snapshot,
                                             const Found& found) {
    // Every move starts at an entry whose path the scan no longer shows.
    bool any_missing = false;
    for (std::size_t i = 0; i < entries.size() && !any_missing; ++i) any_missing = is_missing(entries[i], found[i]);
    if (!any_missing) return {};

    const Facts facts(entries, snapshot, found);
    std::vector<const LocalItem*> by_content(entries.size(), nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) by_content[i] = facts.found_by_content(i);

    FolderMoves folders(facts, by_content);
    std::vector<PathRewrite> out = folders.find();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (by_content[i] == nullptr || folders.carries(entries[i], by_content[i]->path)) continue;
        out.push_back({entries[i].local_path, by_content[i]->path, false});
    }
    return out;
}

std::vector<PathRewrite> find_case_renames(const std::vector<database::Entry>& entries,
                                           const LocalSnapshot& snapshot) {
    const auto packed = database::planning_entries(entries);
    return find_case_renames(packed, snapshot, planner::scanned_at(packed, snapshot));
}

std::vector<PathRewrite> find_case_renames(const std::vector<Entry>& entries, const LocalSnapshot& snapshot,
                                           const Found& found) {
    Keys clashes;
    for (const auto& c : snapshot.case_clashes) clashes.insert(c.key());
    std::vector<PathRewrite> out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const LocalItem* item = item_of(found[i]);
        // The same text is the same key: only another spelling can be a rename.
        if (e.unparsed() || item == nullptr || item->path.str() == e.local_path.str()) continue;
        if (!clashes.empty() && clashes.count(e.local_path.key()) > 0) continue;
        out.push_back({e.local_path, item->path, e.kind == EntryKind::Folder});
    }
    return out;
}

namespace {

bool unparsed(const database::Entry& e) { return e.unparsed_path.has_value(); }
bool unparsed(const database::PlanningEntry& e) { return e.unparsed(); }

template <class AnyEntry>
std::vector<std::size_t> rewrite_paths(std::vector<AnyEntry>& entries, const std::vector<PathRewrite>& rewrites) {
    std::unordered_map<std::string, const PathRewrite*> by_key;
    for (const auto& r : rewrites) by_key.try_emplace(r.from.key(), &r);
    std::vector<std::size_t> changed;
    if (by_key.empty()) return changed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        AnyEntry& e = entries[i];
        if (unparsed(e)) continue;
        for (std::optional<RelPath> at = e.local_path; at; at = at->parent()) {
            const auto it = by_key.find(at->key());
            if (it == by_key.end()) continue;
            auto moved = e.local_path.rebase(it->second->from, it->second->to);
            if (moved && moved->str() != e.local_path.str()) {
                e.local_path = std::move(*moved);
                changed.push_back(i);
            }
            break;
        }
    }
    return changed;
}

}  // namespace

std::vector<std::size_t> apply_rewrites(std::vector<database::Entry>& entries,
                                        const std::vector<PathRewrite>& rewrites) {
    return rewrite_paths(entries, rewrites);
}

std::vector<std::size_t> apply_rewrites(std::vector<database::PlanningEntry>& entries,
                                        const std::vector<PathRewrite>& rewrites) {
    return rewrite_paths(entries, rewrites);
}

}  // namespace velmora::sync::engine
