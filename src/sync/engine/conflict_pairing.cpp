/*
 * Links a conflict copy to its note through the note's Drive id, in both directions.
 * conflict_note_id goes from the copy's path over the open conflicts row and the note's entry to
 * that id; record_received_copy goes from the id in a file's properties over the entry to a new
 * row. A database failure is returned as an error, while a missing link is an ordinary empty or
 * successful result.
 */
#include "sync/engine/conflict_pairing.hpp"

#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

using notes::paths::RelPath;

Result<std::optional<std::string>> conflict_note_id(database::Connection& db, const RelPath& copy) {
    auto rows = database::open_conflicts(db);
    if (!rows) return std::move(rows).error();
    for (const auto& row : *rows) {  // newest first
        if (!row.copy_path) continue;
        const auto copy_at = RelPath::from_stored(*row.copy_path);
        // Compared by key, so a row that spells the copy in another letter case still matches.
        if (!copy_at || copy_at->key() != copy.key()) continue;
        const auto note = RelPath::from_stored(row.path);
        // The first matching row decides: when its note leads to no id, older rows are not tried.
        if (!note) return std::optional<std::string>();
        auto entry = database::entry_by_path(db, *note);
        if (!entry) return std::move(entry).error();
        if (!*entry || (*entry)->remote_id.empty()) return std::optional<std::string>();
        return std::optional<std::string>((*entry)->remote_id);
    }
    return std::optional<std::string>();
}

Status record_received_copy(database::Connection& db, const google_drive::files::DriveFile& file,
                            const RelPath& copy, config::Language language) {
    const auto note_id = file.prop(google_drive::files::CONFLICT_OF_PROPERTY);
    if (!note_id || note_id->empty()) return {};
    auto note = database::entry_by_remote(db, std::string(*note_id));
    if (!note) return std::move(note).error();
    // The file landed on the note's own path, and a row would pair the note with itself.
    if (*note && (*note)->local_path.key() == copy.key()) return {};
    std::optional<std::string> device;
    if (auto label = file.prop(google_drive::files::DEVICE_PROPERTY)) device = std::string(*label);
    const std::string detail = messages::Msg::detail_edited_both(language);
    // A note never seen here: the copy's name is not trusted to find it.
    if (!*note) return database::add_copy_without_note(db, "edit_edit", copy, detail, device);
    return database::add_conflict(db, "edit_edit", (*note)->local_path, copy, detail, device);
}

}  // namespace velmora::sync::engine
