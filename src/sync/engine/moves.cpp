// Renames and moves made on one side, repeated on the other.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::move_local(const std::string&, const database::Entry&, const planner::Action& action,
                                        SyncReport&) {
    return unbuilt_body(action);
}

SyncResult<bool> SyncEngine::move_remote(const std::string&, const database::Entry&, const planner::Action& action,
                                         SyncReport&) {
    return unbuilt_body(action);
}

}  // namespace velmora::sync::engine
