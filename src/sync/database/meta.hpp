// A few named values of the sync (the `meta` table of sync.db) and the
// reset of the whole mapping between local notes and Drive items.
#pragma once

#include <optional>
#include <string>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

// Meta keys.
inline constexpr const char* kMetaRootFolderId = "root_folder_id";
inline constexpr const char* kMetaPageToken = "page_token";
inline constexpr const char* kMetaLastSyncAt = "last_sync_at";
inline constexpr const char* kMetaAccountEmail = "account_email";
inline constexpr const char* kMetaNotesDir = "notes_dir";
// The notes folder's device, inode and creation time (see
// sync/engine/notes_folder.hpp).
inline constexpr const char* kMetaNotesDirId = "notes_dir_id";
// The id in the notes folder's own mark (see sync/engine/folder_mark.hpp).
inline constexpr const char* kMetaNotesDirMark = "notes_dir_mark";
// The folders of the notes tree that other disks are mounted on, one
// path a line (see sync/engine/mount_points.hpp).
inline constexpr const char* kMetaMountPoints = "mount_points";

Result<std::optional<std::string>> get_meta(Connection& conn, const std::string& key);
Status set_meta(Connection& conn, const std::string& key, const std::string& value);
// A missing key is no error.
Status delete_meta(Connection& conn, const std::string& key);

// In one transaction: forgets entries, remote items, pending operations,
// tombstones, the move journal and the meta keys root_folder_id,
// page_token and last_sync_at. Keeps the hash cache, conflicts, the sync
// log, account_email, notes_dir, notes_dir_id, notes_dir_mark and
// mount_points.
Status reset_remote_mapping(Connection& conn);

}  // namespace velmora::sync::database
