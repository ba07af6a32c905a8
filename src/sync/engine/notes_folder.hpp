// Which notes folder the Drive mapping in sync.db belongs to. The mapping
// says which local note is which Drive file; met by another folder (a
// new folder at the same path: deleted and made again, a disk that is not
// mounted) it would read every missing note as deleted. The synced folder
// carries a mark of its own (folder_mark.hpp) whose id is kept beside the
// mapping: the folder holding that mark is the synced one wherever it is,
// and any other folder starts again from an empty mapping, as a first
// sync. A mapping kept from before folders carried marks falls back on
// the folder's path and identity until its folder is marked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::engine {

struct NotesFolderId {
    std::string path;  // absolute, without "." parts or a trailing separator
    // Device, inode and (where the file system keeps it) creation time;
    // none while nothing is at the path.
    std::optional<std::string> identity;
    // The id in the folder's mark; none without a readable mark.
    std::optional<std::string> mark;
};

NotesFolderId identify_notes_folder(const std::filesystem::path& folder);

// True when sync.db holds a folder other than `folder`: with a stored mark,
// a folder whose mark differs; without one, another path or identity.
// Nothing stored is no other folder.
Result<bool> is_other_notes_folder(database::Connection& db, const NotesFolderId& folder);

// Stores the path and identity of `folder` (an identity that is none
// removes the stored one). The stored mark is left as it is.
Status remember_notes_folder(database::Connection& db, const NotesFolderId& folder);

// Forgets the whole Drive mapping and the stored mark and remembers
// `folder`: the next run merges that folder with Drive as a first sync
// does, and marks it.
Status reset_for_notes_folder(database::Connection& db, const NotesFolderId& folder);

// True when sync.db stores the id of the synced folder's mark.
Result<bool> has_folder_mark(database::Connection& db);

// Marks `folder` as the synced folder: it keeps the id of a mark it
// already carries, else it gets a new one; the id is then stored. An error
// names the mark file that could not be written.
Status mark_notes_folder(database::Connection& db, const std::filesystem::path& folder);

}  // namespace velmora::sync::engine
