#include "sync/planner/remote_tree.hpp"

#include <string_view>

namespace velmora::sync::planner {
namespace {

using notes::paths::RelPath;

constexpr std::string_view kGoogleNativePrefix = "application/vnd.google-apps.";
constexpr int kMaxLevel = 128;

bool is_google_native(const database::RemoteItem& row) {
    return !row.is_folder && std::string_view(row.mime).starts_with(kGoogleNativePrefix);
}

struct Resolver {
    const std::vector<database::RemoteItem>& rows;
    const std::string& root_id;
    std::unordered_map<std::string_view, size_t> index;  // Drive id -> first row with it
    // Per row: not resolved yet (outer none), or its answer (a path or none).
    std::vector<std::optional<std::optional<RelPath>>> memo;
    // Per row without a path: 1 when its own name is ignored here, 2 when an
    // ancestor's is; 0 otherwise.
    std::vector<char> held;

    const std::optional<RelPath>& path_of(size_t at, int level) {
        if (!memo[at]) memo[at] = resolve(at, level);
        return *memo[at];
    }

    std::optional<RelPath> resolve(size_t at, int level) {
        if (level > kMaxLevel) return std::nullopt;
        const database::RemoteItem& row = rows[at];
        if (row.trashed || is_google_native(row) || !row.parent_id) return std::nullopt;
        std::string name = notes::paths::sanitize_name(row.name);
        const std::string& parent = *row.parent_id;
        std::optional<RelPath> path;
        if (parent == root_id) {
            path = RelPath::from_name(name);
            if (!path) path = RelPath::parse(name);
        } else {
            auto pit = index.find(parent);
            if (pit == index.end() || !rows[pit->second].is_folder) return std::nullopt;
            const std::optional<RelPath>& parent_path = path_of(pit->second, level + 1);
            if (!parent_path) {
                if (held[pit->second]) held[at] = 2;
                return std::nullopt;
            }
            path = RelPath::child_of(*parent_path, name);
        }
        // A name every listing of the notes folder skips would be downloaded
        // and then never seen again locally: keep it out of the tree.
        if (path && notes::paths::is_ignored_name(name)) {
            held[at] = 1;
            return std::nullopt;
        }
        return path;
    }
};

// Whether the item's chain of untrashed parents ends at an id the mirror
// does not hold (rather than at the app folder, a trashed folder or a
// Google-native or ignored item).
bool parent_unseen(const Resolver& r, size_t at) {
    for (int level = 0; level <= kMaxLevel; ++level) {
        const database::RemoteItem& row = r.rows[at];
        if (row.trashed || is_google_native(row) || !row.parent_id) return false;
        if (*row.parent_id == r.root_id) return false;
        auto pit = r.index.find(*row.parent_id);
        if (pit == r.index.end()) return true;
        at = pit->second;
    }
    return false;
}

}  // namespace

RemoteTree RemoteTree::build(const std::vector<database::RemoteItem>& rows, const std::string& root_id) {
    return build(std::vector<database::RemoteItem>(rows), root_id);
}

RemoteTree RemoteTree::build(std::vector<database::RemoteItem>&& given, const std::string& root_id) {
    // Taken over whole, so that what is left of the rows once they are
    // moved into their nodes is freed here, not with the caller's list.
    std::vector<database::RemoteItem> rows = std::move(given);
    RemoteTree tree;
    tree.root_id = root_id;
    // The rows that get a node, moved into it once every path is resolved
    // (the resolution reads the rows and their paths to the end).
    std::vector<size_t> placed;
    {
        Resolver r{rows, root_id, {}, {}, {}};
        r.index.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id != root_id) r.index.emplace(rows[i].id, i);
        r.memo.resize(rows.size());
        r.held.resize(rows.size(), 0);
        for (size_t i = 0; i < rows.size(); ++i) {
            const database::RemoteItem& row = rows[i];
            if (row.id == root_id) continue;
            // A duplicate id in the input: the first row stands for it.
            if (r.index.at(row.id) != i) continue;
            const std::optional<RelPath>& path = r.path_of(i, 0);
            if (!path) {
                if (!row.trashed && row.parent_id) ++tree.hidden_children[*row.parent_id];
                if (parent_unseen(r, i)) tree.unseen_parent.insert(row.id);
                if (r.held[i]) tree.held.emplace(row.id, r.held[i] == 1 ? row.name : std::string());
                continue;
            }
            placed.push_back(i);
        }
        tree.nodes.reserve(placed.size());
        for (size_t i : placed) {
            database::RemoteItem& row = rows[i];
            if (row.parent_id) tree.children[*row.parent_id].push_back(row.id);
            std::string id = row.id;
            RelPath path = std::move(**r.memo[i]);
            tree.nodes.emplace(std::move(id), RemoteNode{std::move(row), std::move(path)});
        }
    }
    return tree;
}

std::vector<const RemoteNode*> RemoteTree::descendants(const std::string& folder_id) const {
    std::vector<const RemoteNode*> out;
    std::vector<const std::string*> stack{&folder_id};
    while (!stack.empty()) {
        const std::string* id = stack.back();
        stack.pop_back();
        auto it = children.find(*id);
        if (it == children.end()) continue;
        for (const std::string& child : it->second) {
            const RemoteNode& n = nodes.at(child);
            out.push_back(&n);
            if (n.item.is_folder) stack.push_back(&n.item.id);
        }
    }
    return out;
}

bool RemoteTree::has_hidden_below(const std::string& folder_id) const {
    if (hidden_children.count(folder_id)) return true;
    for (const RemoteNode* n : descendants(folder_id))
        if (n->item.is_folder && hidden_children.count(n->item.id)) return true;
    return false;
}

const RemoteNode* RemoteTree::node(const std::string& id) const {
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

}  // namespace velmora::sync::planner
