// Notes that exist or changed only in Drive come to this device. Every
// download goes through download_remote, which refreshes the mirror row on
// the way and accepts content only when it matches Drive's MD5. The
// notes-folder lock is taken once, after the download, and released before
// the entry is recorded; nothing on disk is replaced unless it is still
// exactly what the last sync left there.
#include <mutex>

#include "notes/storage.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/conflict_pairing.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine {

using DownloadResult = std::optional<std::pair<std::string, google_drive::files::DriveFile>>;

SyncResult<DownloadResult> SyncEngine::download_remote(const std::string& remote_id) {
    auto file = google_drive::files::get_file(drive, remote_id);
    if (!file) {
        if (file.error().kind() != DriveError::Kind::NotFound) return SyncError(std::move(file).error());
        if (auto st = database::delete_remote_item(db, remote_id); !st) return SyncError::from(st.error());
        return DownloadResult{};
    }
    if (auto st = database::upsert_remote_item(db, file->to_item()); !st) return SyncError::from(st.error());
    if (file->trashed) return DownloadResult{};

    auto bytes = google_drive::files::download(drive, remote_id, settings.max_file_bytes);
    if (!bytes) return SyncError(std::move(bytes).error());
    // The content may have changed between the two requests, or arrived
    // damaged: only bytes that match the checksum just read are used.
    if (file->md5_checksum && *file->md5_checksum != utils::hash_bytes(*bytes).md5) return DownloadResult{};
    return DownloadResult{std::pair{std::move(*bytes), std::move(*file)}};
}

SyncResult<ActionOutcome> SyncEngine::download_new(const std::string& root_id, const planner::Action& action,
                                          SyncReport& report) {
    auto got = download_remote(*action.remote_id);
    if (!got) return std::move(got).error();
    if (!got->has_value()) return ActionOutcome::Skipped;
    auto& [bytes, file] = **got;

    // The mirror row was just refreshed: a file moved in Drive since the
    // plan lands in the local folder of its current parent.
    auto target = current_target(root_id, *action.remote_id, action.path);
    if (!target) return std::move(target).error();
    const auto hashes = utils::hash_bytes(bytes);

    {
        std::unique_lock lock(*io_lock);
        if (auto st = refuse_links(*target); !st) return std::move(st).error();
        if (path_taken(*target)) return ActionOutcome::Skipped;
        // Created exclusively: a file that appeared at the target after the
        // check (written by another program) is never replaced.
        if (auto st = notes::storage::write_new(target->to_fs(settings.notes_dir), bytes); !st) {
            if (path_taken(*target)) return ActionOutcome::Skipped;
            return SyncError::from(st.error());
        }
    }
    reach(BookkeepingStep::LocalChanged);

    auto entry = entry_from_file(new_uid(), database::EntryKind::File, *target, file, hashes);
    auto recorded = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_entry(db, entry); !st) return st;
        // A conflict copy made on another device is paired with its note here too.
        return record_received_copy(db, file, *target, settings.language);
    });
    if (!recorded) return std::move(recorded).error();
    report.downloaded += 1;
    report.changed.push_back(target->str());
    return ActionOutcome::Done;
}

SyncResult<ActionOutcome> SyncEngine::pull_content(const database::Entry& entry, const planner::Action&, SyncReport& report) {
    auto got = download_remote(entry.remote_id);
    if (!got) return std::move(got).error();
    if (!got->has_value()) return ActionOutcome::Skipped;
    auto& [bytes, file] = **got;
    const auto hashes = utils::hash_bytes(bytes);

    {
        std::unique_lock lock(*io_lock);
        if (auto st = refuse_links(entry.local_path); !st) return std::move(st).error();
        // Changed, removed or replaced here since the last sync (perhaps by
        // a save just before): keep it; the next pass sees both changes.
        if (!content_matches(read_local(entry.local_path), entry.base_sha256)) return ActionOutcome::Skipped;
        if (auto st = notes::storage::atomic_write(entry.local_path.to_fs(settings.notes_dir), bytes); !st)
            return SyncError::from(st.error());
    }
    reach(BookkeepingStep::LocalChanged);

    database::Entry updated = entry;
    set_base_content(updated, file, hashes);
    if (auto st = database::upsert_entry(db, updated); !st) return SyncError::from(st.error());
    report.downloaded += 1;
    report.changed.push_back(entry.local_path.str());
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
