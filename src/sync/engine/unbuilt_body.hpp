// The answer of an action body that this build does not carry out yet: a
// local error (the run counts the action as failed and writes nothing),
// never a pretended success.
#pragma once

#include <fmt/format.h>

#include "sync/engine/sync_error.hpp"
#include "sync/planner/action.hpp"

namespace velmora::sync::engine {

inline SyncError unbuilt_body(planner::ActionKind kind, const notes::paths::RelPath& path) {
    return SyncError::local(
        fmt::format("{} {}: this action is not available in this build", planner::name(kind), path.str()));
}

inline SyncError unbuilt_body(const planner::Action& action) { return unbuilt_body(action.kind, action.path); }

}  // namespace velmora::sync::engine
