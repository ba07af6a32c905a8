#include "sync/engine/placeholder_note.hpp"

#include "sync/engine/engine.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine {

void keep_untouched_placeholder_local(const std::vector<database::Entry>& entries,
                                      local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree) {
    const RelPath path = *RelPath::parse(PLACEHOLDER_PATH);
    const std::string key = path.key();
    for (const auto& e : entries)
        if (e.local_path.key() == key) return;
    for (const auto& [id, node] : tree.nodes)
        if (node.path.key() == key) return;
    static const std::string placeholder_sha256 = utils::hash_bytes(PLACEHOLDER_TEXT).sha256;
    const auto* local = snapshot.get(path);
    if (local == nullptr || local->is_folder || local->sha256 != placeholder_sha256) return;
    snapshot.items.erase(key);
}

}  // namespace velmora::sync::engine
