// The Drive mirror resolved into note paths: every Drive item that can live
// in the notes folder, at the path where it belongs, with a parent-to-
// children index for walking a Drive folder's subtree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/packed_texts.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/planner/id_index.hpp"

namespace velmora::sync::planner {

// What planning reads of a Drive item: its mirror row without the columns
// only the mirror keeps (type, time, app properties, trash flag), its
// texts packed into one block.
class TreeItem {
public:
    // Takes the row's planning columns.
    explicit TreeItem(const database::RemoteItem& row);

    std::string_view id() const { return texts_.get(kId); }
    std::string_view name() const { return texts_.get(kName); }
    std::optional<std::string_view> parent_id() const { return texts_.find(kParentId); }
    std::optional<std::string_view> md5() const { return texts_.find(kMd5); }

    bool is_folder = false;
    std::optional<std::int64_t> size = std::nullopt;
    std::optional<std::int64_t> version = std::nullopt;

private:
    static constexpr std::size_t kId = 0, kName = 1, kParentId = 2, kMd5 = 3;
    database::PackedTexts<4> texts_;
};

struct RemoteNode {
    TreeItem item;
    notes::paths::RelPath path;
};

struct RemoteTree {
    std::string root_id;
    // Every node, ordered by Drive id (one node per id).
    std::vector<RemoteNode> nodes;
    // For each parent id: how many untrashed Drive items directly inside it
    // got no node (Google-native files, names the notes folder ignores, and
    // anything the resolution refused). Trashing that parent would take
    // them along unseen.
    std::unordered_map<std::string, std::size_t> hidden_children;
    // Untrashed Drive items whose chain of parents leads to a folder the
    // mirror does not hold: a note moved in Drive into a folder this
    // program cannot see (the per-file scope shows it only what it made).
    // Where they are is unknown; they are neither here nor deleted.
    std::unordered_set<std::string> unseen_parent;
    // Live Drive items that got no node only because their name, or an
    // ancestor's, is one the notes folder ignores ("x~", ".x", "x.tmp"):
    // Drive id to the item's own Drive name, or "" when an ancestor's name
    // is the ignored one. A synced item renamed so is kept as it is here,
    // never taken for deleted.
    std::unordered_map<std::string, std::string> held;

    // Builds the tree from all mirror rows (as the database lists them) and
    // the Drive id of the app folder. Trashed items, Google-native files,
    // items outside the app folder, items whose local name is ignored, and
    // everything below any of these get no node (the ignored ones and what
    // lies below them are listed in `held`).
    static RemoteTree build(const std::vector<database::RemoteItem>& rows, const std::string& root_id);

    // The node with this Drive id, or null.
    const RemoteNode* node(std::string_view id) const;

    // The nodes directly inside a Drive folder, in the order their rows came.
    std::vector<const RemoteNode*> children(std::string_view folder_id) const;

    // The nodes below a Drive folder at any depth: direct children first,
    // then depth-first from the last child folder.
    std::vector<const RemoteNode*> descendants(const std::string& folder_id) const;

    // True when the folder, or any folder below it, holds an untrashed Drive
    // item that has no node.
    bool has_hidden_below(const std::string& folder_id) const;

    bool in_unseen_folder(const std::string& id) const { return unseen_parent.count(id) > 0; }

private:
    friend class RemoteTreeBuilder;
    // The nodes found by id.
    IdIndex by_id_;
    // Positions in `nodes`, grouped by parent id (in id order), each group
    // in the order the rows came.
    std::vector<std::uint32_t> by_parent_;
    // The positions of the nodes directly inside `folder_id`.
    std::pair<std::vector<std::uint32_t>::const_iterator, std::vector<std::uint32_t>::const_iterator> child_range(
        std::string_view folder_id) const;
};

// Builds a RemoteTree from mirror rows handed over one at a time, keeping
// of each only what the tree needs, so that the whole table is never held
// as rows.
class RemoteTreeBuilder {
public:
    // `expected_rows` sizes the room for the rows (0 when unknown).
    explicit RemoteTreeBuilder(std::string root_id, std::size_t expected_rows = 0);

    // Takes what the tree reads of the row.
    void add(const database::RemoteItem& row);

    // The tree of every row added (see RemoteTree::build); the builder is
    // left empty.
    RemoteTree finish();

private:
    struct Row {
        TreeItem item;
        bool trashed = false;
        bool google_native = false;
    };
    std::string root_id_;
    std::vector<Row> rows_;
};

}  // namespace velmora::sync::planner
