// A note edited here and, differently, in Drive keeps both versions: the
// Drive version is written next to the note as a new conflict copy, and
// the note's sync base moves to the Drive version. The next planning pass
// then sends this device's text to the note's Drive file and uploads the
// copy as a new note. The local note itself is never touched, and the copy
// never replaces anything.
#include <mutex>

#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages.hpp"
#include "utils/hash.hpp"
#include "utils/time.hpp"

namespace velmora::sync::engine {

SyncResult<bool> SyncEngine::save_conflict_copy(const planner::Action& action,
                                                const std::optional<database::Entry>& entry, SyncReport& report) {
    auto got = download_remote(*action.remote_id);
    if (!got) return std::move(got).error();
    if (!got->has_value()) return true;
    auto& [bytes, file] = **got;
    const auto hashes = utils::hash_bytes(bytes);

    // Where the note is now: a move of its folder earlier in this run has
    // already rewritten the entry, while the action still names the path
    // of the plan. The copy goes beside the note, never into the old place.
    const RelPath& note = entry ? entry->local_path : action.path;
    const std::string device(file.prop("velmDevice").value_or(CONFLICT_DEVICE_FALLBACK));
    const std::string name = notes::paths::conflict_name(note.file_name(), device, utils::file_timestamp());

    std::unique_lock lock(*io_lock);
    const RelPath copy_path = free_path(note.parent(), name);
    auto created = notes::storage::write_new(copy_path.to_fs(settings.notes_dir), bytes);
    lock.unlock();
    if (!created) return SyncError::from(created.error());

    // The note's base becomes the Drive version; on a first sync a new
    // entry links the note to the Drive file.
    database::Entry recorded =
        entry ? *entry : entry_from_file(new_uid(), database::EntryKind::File, action.path, file, hashes);
    if (entry) set_base_content(recorded, file, hashes);
    const std::string kind(action.conflict ? planner::as_str(*action.conflict)
                                           : planner::as_str(planner::ConflictKind::EditEdit));
    auto written = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_entry(db, recorded); !st) return st;
        return database::add_conflict(db, kind, note, copy_path,
                                      messages::Msg::detail_edited_both(settings.language), device);
    });
    if (!written) return std::move(written).error();

    log("warn", messages::Msg::conflict_copy_log(settings.language, note, copy_path));
    report.conflicts += 1;
    report.downloaded += 1;
    report.changed.push_back(copy_path.str());
    return false;
}

}  // namespace velmora::sync::engine
