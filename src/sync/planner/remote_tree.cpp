#include "sync/planner/remote_tree.hpp"

#include <algorithm>
#include <numeric>

namespace velmora::sync::planner {
namespace {

using notes::paths::RelPath;

constexpr std::string_view kGoogleNativePrefix = "application/vnd.google-apps.";
constexpr int kMaxLevel = 128;

bool is_google_native(const database::RemoteItem& row) {
    return !row.is_folder && std::string_view(row.mime).starts_with(kGoogleNativePrefix);
}

// What the resolution found for a row without a path.
enum class Held : char { No, OwnName, AncestorName };

template <class Row>
struct Resolver {
    const std::vector<Row>& rows;
    const std::string& root_id;
    // Row positions ordered by Drive id, rows of one id in the order they
    // came: the first of them stands for the id.
    std::vector<std::uint32_t> by_id;
    // The same rows found by id.
    IdIndex index;
    // Per row: not resolved yet (outer none), or its answer (a path or none).
    std::vector<std::optional<std::optional<RelPath>>> memo;
    // Per row without a path: whether its own name or an ancestor's is
    // ignored here.
    std::vector<Held> held;

    Resolver(const std::vector<Row>& all, const std::string& root) : rows(all), root_id(root) {
        by_id.resize(rows.size());
        std::iota(by_id.begin(), by_id.end(), 0u);
        std::sort(by_id.begin(), by_id.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int order = rows[a].item.id().compare(rows[b].item.id());
            return order < 0 || (order == 0 && a < b);
        });
        index = IdIndex(rows.size(), [&](std::uint32_t at) -> std::string_view { return rows[at].item.id(); });
        memo.resize(rows.size());
        held.resize(rows.size(), Held::No);
    }

    // The row standing for this Drive id, if any.
    std::optional<std::size_t> find(std::string_view id) const {
        return index.find(id, [&](std::uint32_t at) -> std::string_view { return rows[at].item.id(); });
    }

    const std::optional<RelPath>& path_of(size_t at, int level) {
        if (!memo[at]) memo[at] = resolve(at, level);
        return *memo[at];
    }

    std::optional<RelPath> resolve(size_t at, int level) {
        if (level > kMaxLevel) return std::nullopt;
        const Row& row = rows[at];
        if (row.trashed || row.google_native || !row.item.parent_id()) return std::nullopt;
        std::string name = notes::paths::sanitize_name(row.item.name());
        const std::string_view parent = *row.item.parent_id();
        std::optional<RelPath> path;
        if (parent == root_id) {
            path = RelPath::from_name(name);
            if (!path) path = RelPath::parse(name);
        } else {
            auto pit = find(parent);
            if (!pit || !rows[*pit].item.is_folder) return std::nullopt;
            const std::optional<RelPath>& parent_path = path_of(*pit, level + 1);
            if (!parent_path) {
                if (held[*pit] != Held::No) held[at] = Held::AncestorName;
                return std::nullopt;
            }
            path = RelPath::child_of(*parent_path, name);
        }
        // A name every listing of the notes folder skips would be downloaded
        // and then never seen again locally: keep it out of the tree.
        if (path && notes::paths::is_ignored_name(name)) {
            held[at] = Held::OwnName;
            return std::nullopt;
        }
        return path;
    }

    // Whether the item's chain of untrashed parents ends at an id the
    // mirror does not hold (rather than at the app folder, a trashed folder
    // or a Google-native or ignored item).
    bool parent_unseen(size_t at) const {
        for (int level = 0; level <= kMaxLevel; ++level) {
            const Row& row = rows[at];
            if (row.trashed || row.google_native || !row.item.parent_id()) return false;
            if (*row.item.parent_id() == root_id) return false;
            auto pit = find(*row.item.parent_id());
            if (!pit) return true;
            at = *pit;
        }
        return false;
    }
};

// Compares node positions with a parent id by their node's parent id
// (every node has one: the resolution gives no path to an item without).
struct ParentOrder {
    const std::vector<RemoteNode>& nodes;
    std::string_view parent(std::uint32_t at) const { return *nodes[at].item.parent_id(); }
    bool operator()(std::uint32_t a, std::string_view b) const { return parent(a) < b; }
    bool operator()(std::string_view a, std::uint32_t b) const { return a < parent(b); }
};

}  // namespace

RemoteTreeBuilder::RemoteTreeBuilder(std::string root_id, std::size_t expected_rows) : root_id_(std::move(root_id)) {
    rows_.reserve(expected_rows);
}

void RemoteTreeBuilder::add(const database::RemoteItem& row) {
    rows_.push_back(Row{TreeItem(row), row.trashed, is_google_native(row)});
}

RemoteTree RemoteTreeBuilder::finish() {
    // Taken over whole, so that the rows are freed here once their texts
    // moved into the nodes.
    std::vector<Row> rows = std::move(rows_);
    rows_ = {};
    RemoteTree tree;
    tree.root_id = root_id_;
    std::vector<bool> gets_node(rows.size(), false);
    {
        Resolver<Row> r(rows, root_id_);
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            if (row.item.id() == root_id_) continue;
            // A duplicate id in the input: the first row stands for it.
            if (r.find(row.item.id()) != i) continue;
            if (r.path_of(i, 0)) {
                gets_node[i] = true;
                continue;
            }
            if (!row.trashed && row.item.parent_id()) ++tree.hidden_children[std::string(*row.item.parent_id())];
            if (r.parent_unseen(i)) tree.unseen_parent.emplace(row.item.id());
            if (r.held[i] != Held::No)
                tree.held.emplace(row.item.id(), r.held[i] == Held::OwnName ? row.item.name() : std::string_view());
        }
        // The nodes in id order, each row's item and path moved into its
        // node; `came_at` holds each node's row position.
        std::vector<std::uint32_t> came_at;
        for (std::uint32_t i : r.by_id)
            if (gets_node[i]) came_at.push_back(i);
        tree.nodes.reserve(came_at.size());
        for (std::uint32_t i : came_at)
            tree.nodes.push_back(RemoteNode{std::move(rows[i].item), std::move(**r.memo[i])});
        tree.by_id_ = IdIndex(tree.nodes.size(),
                              [&](std::uint32_t at) -> std::string_view { return tree.nodes[at].item.id(); });
        tree.by_parent_.resize(came_at.size());
        std::iota(tree.by_parent_.begin(), tree.by_parent_.end(), 0u);
        const ParentOrder by_parent{tree.nodes};
        std::sort(tree.by_parent_.begin(), tree.by_parent_.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int order = by_parent.parent(a).compare(by_parent.parent(b));
            return order < 0 || (order == 0 && came_at[a] < came_at[b]);
        });
    }
    return tree;
}

TreeItem::TreeItem(const database::RemoteItem& row)
    : is_folder(row.is_folder),
      size(row.size),
      version(row.version),
      texts_({row.id, row.name, row.parent_id ? std::optional<std::string_view>(*row.parent_id) : std::nullopt,
              row.md5 ? std::optional<std::string_view>(*row.md5) : std::nullopt}) {}

RemoteTree RemoteTree::build(const std::vector<database::RemoteItem>& rows, const std::string& root_id) {
    RemoteTreeBuilder builder(root_id, rows.size());
    for (const database::RemoteItem& row : rows) builder.add(row);
    return builder.finish();
}

const RemoteNode* RemoteTree::node(std::string_view id) const {
    auto at = by_id_.find(id, [&](std::uint32_t pos) -> std::string_view { return nodes[pos].item.id(); });
    return at ? &nodes[*at] : nullptr;
}

std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator>
RemoteTree::child_range(std::string_view folder_id) const {
    return std::equal_range(by_parent_.begin(), by_parent_.end(), folder_id, ParentOrder{nodes});
}

std::vector<const RemoteNode*> RemoteTree::children(std::string_view folder_id) const {
    std::vector<const RemoteNode*> out;
    auto [first, last] = child_range(folder_id);
    for (auto it = first; it != last; ++it) out.push_back(&nodes[*it]);
    return out;
}

std::vector<const RemoteNode*> RemoteTree::descendants(const std::string& folder_id) const {
    std::vector<const RemoteNode*> out;
    std::vector<std::string_view> stack{folder_id};
    while (!stack.empty()) {
        const std::string_view id = stack.back();
        stack.pop_back();
        auto [first, last] = child_range(id);
        for (auto it = first; it != last; ++it) {
            const RemoteNode& n = nodes[*it];
            out.push_back(&n);
            if (n.item.is_folder) stack.push_back(n.item.id());
        }
    }
    return out;
}

bool RemoteTree::has_hidden_below(const std::string& folder_id) const {
    if (hidden_children.count(folder_id)) return true;
    for (const RemoteNode* n : descendants(folder_id))
        if (n->item.is_folder && hidden_children.count(std::string(n->item.id()))) return true;
    return false;
}

}  // namespace velmora::sync::planner
