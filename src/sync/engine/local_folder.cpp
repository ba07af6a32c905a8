// A folder that exists only in Drive is created in the notes folder (or an
// existing folder without entry is adopted) and recorded as synced.
#include <filesystem>
#include <mutex>
#include <system_error>

#include "sync/database/entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

SyncResult<ActionOutcome> SyncEngine::create_local_folder(const std::string& root_id, const planner::Action& action,
                                                 SyncReport& report) {
    auto row = database::remote_item(db, *action.remote_id);
    if (!row) return SyncError::from(row.error());
    if (!row->has_value()) return ActionOutcome::Skipped;
    // Follows folders renamed or moved locally earlier in this run.
    auto target = current_target(root_id, *action.remote_id, action.path);
    if (!target) return std::move(target).error();

    {
        std::unique_lock lock(*io_lock);
        if (auto st = refuse_links(*target); !st) return std::move(st).error();
        const fs::path abs = target->to_fs(settings.notes_dir);
        std::error_code ec;
        if (fs::is_regular_file(abs, ec)) return ActionOutcome::Skipped;
        auto existing = database::entry_by_path(db, *target);
        if (!existing) return SyncError::from(existing.error());
        if (existing->has_value()) return ActionOutcome::Skipped;
        // Mode 0777 less the umask; a folder already there is adopted.
        fs::create_directories(abs, ec);
        if (ec) return SyncError::local(ec.message());
    }
    reach(BookkeepingStep::LocalChanged);

    auto entry = entry_from_item(new_uid(), database::EntryKind::Folder, *target, **row, std::nullopt);
    if (auto st = database::upsert_entry(db, entry); !st) return SyncError::from(st.error());
    report.changed.push_back(target->str());
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
