// The Drive mirror resolved into note paths: every Drive item that can live
// in the notes folder, at the path where it belongs, with a parent-to-
// children index for walking a Drive folder's subtree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/remote_items.hpp"

namespace velmora::sync::planner {

struct RemoteNode {
    database::RemoteItem item;
    notes::paths::RelPath path;
};

struct RemoteTree {
    std::string root_id;
    std::unordered_map<std::string, RemoteNode> nodes;
    std::unordered_map<std::string, std::vector<std::string>> children;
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
    // The same, moving each row into its node rather than copying it; the
    // list is left empty and its storage freed.
    static RemoteTree build(std::vector<database::RemoteItem>&& rows, const std::string& root_id);

    // The nodes below a Drive folder at any depth: direct children first,
    // then depth-first from the last child folder.
    std::vector<const RemoteNode*> descendants(const std::string& folder_id) const;

    // True when the folder, or any folder below it, holds an untrashed Drive
    // item that has no node.
    bool has_hidden_below(const std::string& folder_id) const;

    const RemoteNode* node(const std::string& id) const;
    bool in_unseen_folder(const std::string& id) const { return unseen_parent.count(id) > 0; }
};

}  // namespace velmora::sync::planner
