// A note edited on both sides keeps the Drive version as a conflict copy.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::save_conflict_copy(const planner::Action& action, const std::optional<database::Entry>&,
                                                SyncReport&) {
    return unbuilt_body(action);
}

}  // namespace velmora::sync::engine
