/*
 * Recognises the start note by the SHA-256 of its built-in text and drops it from the snapshot
 * before planning, so the planner finds no local item to upload.
 */
#include "sync/engine/placeholder_note.hpp"

#include "sync/engine/engine.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine {

bool at_placeholder_path(const RelPath& path) {
    static const std::string key = RelPath::parse(PLACEHOLDER_PATH)->key();
    return path.str().find('/') == std::string::npos && path.key() == key;
}

void keep_untouched_placeholder_local(const std::vector<database::PlanningEntry>& entries,
                                      local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree) {
    const RelPath path = *RelPath::parse(PLACEHOLDER_PATH);
    static const std::string placeholder_sha256 = utils::hash_bytes(PLACEHOLDER_TEXT).sha256;
    const auto* local = snapshot.get(path);
    if (local == nullptr || local->is_folder || local->sha256 != placeholder_sha256) return;
    // With an entry here, an item missing from the snapshot would read as a note deleted locally.
    for (const auto& e : entries)
        if (at_placeholder_path(e.local_path)) return;
    for (const planner::RemoteNode& node : tree.nodes)
        if (at_placeholder_path(node.path)) return;
    // The file on disk stays; plan_over notices the smaller item count and looks up the entries'
    // items again.
    snapshot.items.erase(path.key());
}

}  // namespace velmora::sync::engine
