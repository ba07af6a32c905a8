// Which notes folder the Drive mapping in sync.db belongs to. The mapping
// says which local note is which Drive file; met by another folder (a
// different path, or a new folder at the same path: deleted and made
// again, a disk that is not mounted) it would read every missing note as
// deleted. So the folder's path and identity are kept beside the mapping,
// and another folder starts again from an empty mapping, as a first sync.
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
};

NotesFolderId identify_notes_folder(const std::filesystem::path& folder);

// True when sync.db holds a folder other than `folder`: another path, or
// another identity. Nothing stored is no other folder.
Result<bool> is_other_notes_folder(database::Connection& db, const NotesFolderId& folder);

// Stores `folder` as the one the mapping belongs to (an identity that is
// none removes the stored one).
Status remember_notes_folder(database::Connection& db, const NotesFolderId& folder);

// Forgets the whole Drive mapping and remembers `folder`: the next run
// merges that folder with Drive as a first sync does.
Status reset_for_notes_folder(database::Connection& db, const NotesFolderId& folder);

}  // namespace velmora::sync::engine
