// A note edited on this device replaces the content of its Drive file.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::push_content(const database::Entry&, const planner::Action& action, SyncReport&) {
    return unbuilt_body(action);
}

}  // namespace velmora::sync::engine
