// Carrying out one planned action: look up its entry once, skip it when
// the entry has vanished since planning, and hand it to the body of its
// kind. The body's outcome is the action's outcome.
#include <fmt/format.h>

#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

using planner::ActionKind;

namespace {

// The planner always supplies what a kind needs; an action without it is a
// programming error, reported instead of guessed at.
SyncError malformed(const planner::Action& action, std::string_view missing) {
    return SyncError::local(
        fmt::format("{} {}: the planned action has no {}", planner::name(action.kind), action.path.str(), missing));
}

bool needs_entry(ActionKind kind) {
    switch (kind) {
        case ActionKind::Rebase:
        case ActionKind::Forget:
        case ActionKind::MoveLocal:
        case ActionKind::MoveRemote:
        case ActionKind::PullContent:
        case ActionKind::PushContent:
        case ActionKind::TrashRemote:
        case ActionKind::DeleteLocal: return true;
        default: return false;
    }
}

bool needs_remote_id(ActionKind kind) {
    return kind == ActionKind::Link || kind == ActionKind::CreateLocalFolder || kind == ActionKind::Download ||
           kind == ActionKind::ConflictCopy;
}

}  // namespace

SyncResult<ActionOutcome> SyncEngine::apply_action(const std::string& root_id, const planner::Action& action,
                                          SyncReport& report) {
    std::optional<database::Entry> entry;
    if (action.uid) {
        auto found = database::entry_by_uid(db, *action.uid);
        if (!found) return SyncError::from(found.error());
        if (!found->has_value()) return ActionOutcome::Skipped;
        entry = std::move(**found);
    }
    if (needs_entry(action.kind) && !entry) return malformed(action, "entry");
    if (needs_remote_id(action.kind) && !action.remote_id) return malformed(action, "Drive id");

    switch (action.kind) {
        case ActionKind::Link: return op_link(action);
        case ActionKind::Rebase: return op_rebase(std::move(*entry));
        case ActionKind::Forget: return forget(*entry, action, report);
        case ActionKind::CreateLocalFolder: return create_local_folder(root_id, action, report);
        case ActionKind::CreateRemoteFolder:
        case ActionKind::Upload: return create_remote(root_id, action, report);
        case ActionKind::MoveLocal: return move_local(root_id, *entry, action, report);
        case ActionKind::MoveRemote: return move_remote(root_id, *entry, action, report);
        case ActionKind::Download: return download_new(root_id, action, report);
        case ActionKind::PullContent: return pull_content(*entry, action, report);
        case ActionKind::PushContent: return push_content(*entry, action, report);
        case ActionKind::ConflictCopy: return save_conflict_copy(action, entry, report);
        case ActionKind::TrashRemote: return trash_remote(*entry, report);
        case ActionKind::DeleteLocal: return delete_local(*entry, report);
    }
    return malformed(action, "known kind");
}

}  // namespace velmora::sync::engine
