// Deletions made on one side, repeated on the other through Drive's trash
// and the app trash.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::trash_remote(const database::Entry& entry, SyncReport&) {
    return unbuilt_body(planner::ActionKind::TrashRemote, entry.local_path);
}

SyncResult<bool> SyncEngine::delete_local(const database::Entry& entry, SyncReport&) {
    return unbuilt_body(planner::ActionKind::DeleteLocal, entry.local_path);
}

}  // namespace velmora::sync::engine
