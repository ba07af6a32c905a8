// Creating folders and notes in Drive under ids generated in advance.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::create_remote(const std::string&, const planner::Action& action, SyncReport&) {
    return unbuilt_body(action);
}

SyncResult<std::string> SyncEngine::next_remote_id() { return SyncError::local("Drive ids are not available"); }

}  // namespace velmora::sync::engine
