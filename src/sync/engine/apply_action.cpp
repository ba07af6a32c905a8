// Carrying out one planned action. Link and Rebase only record and are
// done here; the bodies that write to Drive or the notes folder are not
// part of this build, so those actions fail with a local error (counted
// as failed by the run, nothing written) instead of pretending success.
#include <fmt/format.h>

#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

using planner::ActionKind;

SyncResult<bool> SyncEngine::apply_action(const std::string& root_id, const planner::Action& action,
                                          SyncReport& report) {
    (void)root_id;
    (void)report;
    std::optional<database::Entry> entry;
    if (action.uid) {
        auto found = database::entry_by_uid(db, *action.uid);
        if (!found) return SyncError::from(found.error());
        if (!found->has_value()) return true;
        entry = std::move(**found);
    }
    switch (action.kind) {
        case ActionKind::Link: return op_link(action);
        case ActionKind::Rebase:
            if (!entry) return true;
            return op_rebase(std::move(*entry));
        default:
            return SyncError::local(fmt::format("{} {}: this action is not available in this build",
                                                planner::name(action.kind), action.path.str()));
    }
}

}  // namespace velmora::sync::engine
