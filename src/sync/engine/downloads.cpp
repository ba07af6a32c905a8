// Folders and notes that exist only in Drive appear on disk; content changed
// in Drive replaces unchanged local notes.
#include "sync/engine/engine.hpp"
#include "sync/engine/unbuilt_body.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::create_local_folder(const std::string&, const planner::Action& action, SyncReport&) {
    return unbuilt_body(action);
}

SyncResult<std::optional<std::pair<std::string, google_drive::files::DriveFile>>> SyncEngine::download_remote(
    const std::string&) {
    return SyncError::local("downloads are not available");
}

SyncResult<bool> SyncEngine::download_new(const std::string&, const planner::Action& action, SyncReport&) {
    return unbuilt_body(action);
}

SyncResult<bool> SyncEngine::pull_content(const database::Entry&, const planner::Action& action, SyncReport&) {
    return unbuilt_body(action);
}

}  // namespace velmora::sync::engine
