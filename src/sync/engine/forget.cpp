// Forget: the entry goes; with a conflict note the user is told why. The
// entry deletion and the conflict row are separate statements, so a failure
// after the first leaves the entry deleted. No changed path is reported:
// the next planning pass sees the file on one side only and brings it back
// or sends it to Drive again.
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

SyncResult<ActionOutcome> SyncEngine::forget(const database::Entry& entry, const planner::Action& action,
                                    SyncReport& report) {
    if (auto st = database::delete_entry(db, entry.uid); !st) return SyncError::from(st.error());
    if (!action.conflict) return ActionOutcome::Done;

    const auto kind = *action.conflict;
    const std::string detail = kind == planner::ConflictKind::DeleteLocalEditRemote
                                   ? messages::Msg::detail_deleted_here_edited_there(settings.language)
                                   : messages::Msg::detail_edited_here_deleted_there(settings.language);
    auto item = database::remote_item(db, entry.remote_id);
    if (!item) return SyncError::from(item.error());
    auto added = database::add_conflict(db, std::string(planner::as_str(kind)), action.path, std::nullopt, detail,
                                        remote_device(std::move(*item)));
    if (!added) return SyncError::from(added.error());

    report.conflicts += 1;
    log(database::LogLevel::Warn, messages::Msg::conflict_log(settings.language, action.path, detail));
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
