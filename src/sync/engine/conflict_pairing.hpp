// A conflict copy travels to the other devices as a plain note. Its pairing
// travels with it: the copy's Drive file carries the Drive id of its note,
// and a device that downloads such a file records a conflicts row of its
// own, so that every device pairs the copy with the right note whatever
// the copy's (possibly shortened) name says.
#pragma once

#include <optional>
#include <string>

#include "config/enums.hpp"
#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "sync/google_drive/files.hpp"
#include "utils/result.hpp"

namespace velmora::sync::engine {

// The Drive id of the note whose open conflicts row names `copy` as its
// copy; none when no open row does or the note has no Drive file yet.
Result<std::optional<std::string>> conflict_note_id(database::Connection& db, const notes::paths::RelPath& copy);

// For a file just downloaded to `copy`: when its Drive file names the note
// it is a conflict copy of, an open conflicts row pairs the two (kind
// "edit_edit", the device that made the copy); when that note is not known
// here, the row pairs the copy with no note
// (database::add_copy_without_note). Does nothing for other files.
Status record_received_copy(database::Connection& db, const google_drive::files::DriveFile& file,
                            const notes::paths::RelPath& copy, config::Language language);

}  // namespace velmora::sync::engine
