// A note edited here and, differently, in Drive keeps both versions: the
// Drive version is written next to the note as a new conflict copy, and
// the note's sync base moves to the Drive version. The next planning pass
// then sends this device's text to the note's Drive file and uploads the
// copy as a new note. The local note itself is never touched, and the copy
// never replaces anything. A copy of the same version left unrecorded by
// an interrupted run is taken up instead of being written a second time.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/write_transaction.hpp"
#include "sync/messages/messages.hpp"
#include "utils/hash.hpp"
#include "utils/time.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

// A copy of the same Drive version that an earlier run wrote beside the
// note but never recorded (it ended between the write and the record): a
// file in the note's folder named like a copy from the same device, with
// exactly these bytes.
std::optional<RelPath> SyncEngine::unrecorded_copy(const RelPath& note, std::string_view device,
                                                   const std::string& bytes) const {
    const std::string pattern = notes::paths::conflict_name(note.file_name(), device, "");
    const auto dot = pattern.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > pattern.rfind('_');
    const std::string prefix = has_ext ? pattern.substr(0, dot) : pattern;
    const std::string ext = has_ext ? pattern.substr(dot) : std::string();

    const auto folder = note.parent();
    const fs::path dir = folder ? folder->to_fs(settings.notes_dir) : settings.notes_dir;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= prefix.size() + ext.size() && name.rfind(prefix, 0) == 0 &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0 && it->is_regular_file(ec) &&
            it->file_size(ec) == bytes.size())
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const RelPath path = RelPath::child_of(folder, name);
        if (read_local(path) == bytes) return path;
    }
    return std::nullopt;
}

SyncResult<ActionOutcome> SyncEngine::save_conflict_copy(const planner::Action& action,
                                                const std::optional<database::Entry>& entry, SyncReport& report) {
    auto got = download_remote(*action.remote_id);
    if (!got) return std::move(got).error();
    if (!got->has_value()) return ActionOutcome::Skipped;
    auto& [bytes, file] = **got;
    const auto hashes = utils::hash_bytes(bytes);

    // Where the note is now: a move of its folder earlier in this run has
    // already rewritten the entry, while the action still names the path
    // of the plan. The copy goes beside the note, never into the old place.
    const RelPath& note = entry ? entry->local_path : action.path;
    const std::string device(file.prop("velmDevice").value_or(CONFLICT_DEVICE_FALLBACK));
    const std::string name = notes::paths::conflict_name(note.file_name(), device, utils::file_timestamp());

    std::unique_lock lock(*io_lock);
    std::optional<RelPath> copy_path = unrecorded_copy(note, device, bytes);
    if (!copy_path) {
        copy_path = free_path(note.parent(), name);
        if (auto st = refuse_links(*copy_path); !st) return std::move(st).error();
        auto created = notes::storage::write_new(copy_path->to_fs(settings.notes_dir), bytes);
        if (!created) return SyncError::from(created.error());
    }
    lock.unlock();
    reach(BookkeepingStep::LocalChanged);

    // The note's base becomes the Drive version; on a first sync a new
    // entry links the note to the Drive file.
    database::Entry recorded =
        entry ? *entry : entry_from_file(new_uid(), database::EntryKind::File, action.path, file, hashes);
    if (entry) set_base_content(recorded, file, hashes);
    const std::string kind(action.conflict ? planner::as_str(*action.conflict)
                                           : planner::as_str(planner::ConflictKind::EditEdit));
    auto written = write_in_transaction(db, [&]() -> Status {
        if (auto st = database::upsert_entry(db, recorded); !st) return st;
        return database::add_conflict(db, kind, note, *copy_path,
                                      messages::Msg::detail_edited_both(settings.language), device);
    });
    if (!written) return std::move(written).error();

    log(database::LogLevel::Warn, messages::Msg::conflict_copy_log(settings.language, note, *copy_path));
    report.conflicts += 1;
    report.downloaded += 1;
    report.changed.push_back(copy_path->str());
    return ActionOutcome::Done;
}

}  // namespace velmora::sync::engine
