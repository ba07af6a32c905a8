// The last-synced base of every synced note and folder: the `entries`
// table of sync.db and its record `Entry`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::database {

enum class EntryKind : std::uint8_t { File = 0, Folder = 1 };

// The text stored in the `kind` column: "file" or "folder".
const char* entry_kind_text(EntryKind kind);

// The base of the last successful sync of one note or folder.
struct Entry {
    std::string uid = {};  // random UUID v4; also the "velmUid" of Drive items made here
    EntryKind kind = EntryKind::File;
    notes::paths::RelPath local_path;   // where the item is in the notes folder now
    std::string remote_id = {};              // Drive id; unique among entries
    std::string base_parent_id = {};         // Drive parent at the last sync; empty when none
    std::string base_name = {};              // Drive name at the last sync
    std::optional<std::string> base_sha256 = std::nullopt;  // local content at the last sync (files)
    std::optional<std::string> base_md5 = std::nullopt;     // Drive checksum, else local MD5 (files)
    std::optional<std::int64_t> base_size = std::nullopt;   // local byte size at the last sync (files)
    std::optional<std::int64_t> remote_version = std::nullopt;
    std::optional<std::string> remote_modified = std::nullopt;
    std::string last_synced_at = {};  // time stamp (time_stamp.hpp)

    // Set when the stored path text could not be parsed: `local_path` is
    // then the placeholder "_invalid_" and this holds the stored text. Such
    // an entry must not be acted on by path (the planner skips it); writing
    // it back keeps the stored text.
    std::optional<std::string> unparsed_path = std::nullopt;

    bool operator==(const Entry&) const = default;
};

// The key under which an entry with this stored path text is found by
// path (`RelPath::key`); none when the text does not parse.
std::optional<std::string> path_key_of(const std::string& stored_path);

// Reads an `entries` row selected with the entry columns in table order
// (uid first, last_synced_at last). A path that does not parse
// becomes "_invalid_" (see `Entry::unparsed_path`); a NULL or mistyped
// value in a required column is an error.
Result<Entry> row_to_entry(const Statement& row);

// Inserts the entry, or replaces every other column of the row with its uid.
Status upsert_entry(Connection& conn, const Entry& entry);
Result<std::optional<Entry>> entry_by_uid(Connection& conn, const std::string& uid);
Result<std::optional<Entry>> entry_by_remote(Connection& conn, const std::string& remote_id);
// The first entry (in `all_entries` order) whose path has the same key;
// an indexed lookup.
Result<std::optional<Entry>> entry_by_path(Connection& conn, const notes::paths::RelPath& path);
// Whether any entry's path has the same key as `path`; reads the index
// alone.
Result<bool> entry_at_path(Connection& conn, const notes::paths::RelPath& path);
// The Drive id of the entry that entry_by_path finds, when it is a folder;
// none when there is no entry or it is a file. Reads those two columns
// alone.
Result<std::optional<std::string>> folder_id_at_path(Connection& conn, const notes::paths::RelPath& path);
// Every entry, in table-scan order.
Result<std::vector<Entry>> all_entries(Connection& conn);
// The number of file entries.
Result<std::uint64_t> count_file_entries(Connection& conn);
// Writes the entry's path (and its key) to the row with its uid; nothing
// else of the row changes. A missing uid is no error.
Status set_entry_path(Connection& conn, const Entry& entry);
// Deleting a missing uid is no error.
Status delete_entry(Connection& conn, const std::string& uid);
// Moves the entry at `from` and every entry below it to `to`, comparing
// paths by key and cutting the old prefix by path components; returns the
// number of entries updated. Run it inside the caller's transaction.
Result<std::uint64_t> rebase_local_paths(Connection& conn, const notes::paths::RelPath& from,
                                         const notes::paths::RelPath& to);

}  // namespace velmora::sync::database
