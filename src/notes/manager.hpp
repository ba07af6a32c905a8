// NoteManager: every change to the notes folder that the user asks for
// (create, save, rename, move, delete, the to-do note). Works directly on
// the disk, holds the shared I/O lock around each check-and-change so the
// sync never writes at the same moment, and reports completed renames and
// moves to the MoveJournal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "notes/io_lock.hpp"
#include "notes/move_journal.hpp"
#include "notes/paths.hpp"
#include "notes/storage.hpp"
#include "notes/tree.hpp"
#include "utils/result.hpp"

namespace velmora::notes::manager {

using notes::IoLock;

// Prefix of the hidden folder beside a note that holds its new bytes while
// its old version goes to the trash (followed by 32 hex digits). The new
// bytes wait inside under the note's own name, so a start after a crash
// knows which note they belong to.
inline constexpr std::string_view REPLACE_PREFIX = ".velm-replace-";

// Moves the file at `file` into `folder` under the first free name made
// from its own, "stem (n).ext" for n = 2, 3, ...; where it went, or none
// when no name could be taken.
std::optional<std::filesystem::path> place_beside(const std::filesystem::path& file,
                                                  const std::filesystem::path& folder);

// The name a new note typed as `typed` is given: trimmed of Unicode white
// space, with ".txt" added when it has no extension.
std::string new_note_name(std::string_view typed);

// Why a change the user asked for was refused, as the kind of the Error
// (`error.is(Refusal::Missing)`), so the window can tell it in the user's
// language; the Error's text is English, for the log.
enum class Refusal : std::uint8_t {
    Missing = 1,     // the item is no longer on disk
    IntoItself,      // a folder moved into itself or a folder below it
    AlreadyThere,    // moved into the folder that holds it already
    NameTaken,       // the name is taken in that folder (case ignored)
    InvalidName,     // not a valid name
    HiddenName,      // starts with "." or is a temporary file's name
};

// Moves one path to the desktop trash; the default is the GIO trash.
using SystemTrash = std::function<Status(const std::filesystem::path&)>;

struct NoteManager {
    // `root` is made absolute once here, so paths reported by the watcher
    // and the tree always map back to notes.
    NoteManager(std::filesystem::path root, std::filesystem::path trash, IoLock io_lock,
                std::unique_ptr<MoveJournal> journal = nullptr);

    std::filesystem::path root;            // the notes folder (absolute)
    std::filesystem::path trash;           // the app trash folder
    IoLock io_lock;                        // shared with the sync
    std::unique_ptr<MoveJournal> journal;  // optional
    SystemTrash system_trash;              // how the desktop trash is reached

    // Creates the notes folder and its ancestors.
    Status ensure_root() const;
    // The to-do note "start.txt", created with "Welcome!" when missing.
    Result<paths::RelPath> ensure_todo() const;

    // A new empty note (".txt" added when the name has no extension).
    Result<paths::RelPath> create_note(const std::optional<paths::RelPath>& parent,
                                       std::string_view name) const;
    // A new folder.
    Result<paths::RelPath> create_folder(const std::optional<paths::RelPath>& parent,
                                         std::string_view name) const;

    Result<storage::DecodedText> read(const paths::RelPath& path) const;
    // Writes the note atomically; returns the SHA-256 of the bytes written.
    Result<std::string> save(const paths::RelPath& path, std::string_view text, bool with_bom) const;
    // Moves the item to the desktop trash (when asked and possible) or to
    // the app trash. ("delete" in the product's vocabulary.)
    Status delete_item(const paths::RelPath& path, bool use_system_trash) const;
    // Writes `bytes` over the note in one step, exactly as given; the
    // version it replaces goes to the trash like a deleted note, under the
    // note's own name. When the old version cannot be kept, nothing is
    // written.
    Status replace_keeping_old(const paths::RelPath& path, std::string_view bytes, bool use_system_trash) const;

    // Run once at start, under the I/O lock: a replacement that a crash cut
    // short is finished (the note's old version goes to the trash named by
    // `use_system_trash`, the new bytes take its place), a version that an
    // older build left in a hidden folder is put back beside its note, and
    // leftover temporary files are deleted. No note's bytes stay hidden.
    void clean_up_leftovers(bool use_system_trash) const;
    // One file left in a hold folder beside its note (`new_bytes`: a
    // replacement's new bytes; otherwise a version an older build held)
    // takes the note's place, or goes when the note holds the same bytes;
    // false when it must be put elsewhere. The caller holds the I/O lock.
    bool settle_held(const std::filesystem::path& file, bool new_bytes, bool use_system_trash) const;

    // Gives the item a new name in its folder.
    Result<paths::RelPath> rename(const paths::RelPath& path, std::string_view new_name) const;
    // Moves the item into a folder (none: the top of the notes folder).
    // A folder that is missing under that spelling while one differing
    // only in letter case is there receives the item instead; the result
    // is the path the item took.
    Result<paths::RelPath> move_into(const paths::RelPath& path,
                                     const std::optional<paths::RelPath>& target) const;
    // SHA-256 of the file's bytes now; none when it cannot be read.
    std::optional<std::string> disk_hash(const paths::RelPath& path) const;

    // Moves the file or folder at `abs` to the trash as the item `path`;
    // the caller holds the I/O lock.
    Status trash_locked(const std::filesystem::path& abs, const paths::RelPath& path, bool use_system_trash) const;

    // One rename or move on disk; never replaces an existing entry, and a
    // case-only rename goes through a temporary name (rolled back when
    // its second step fails). A missing destination folder is spelled as
    // its case twin on disk (see move_into). Records the move in the
    // journal; the result is the path the item took.
    Result<paths::RelPath> move_path(const paths::RelPath& old_path,
                                     const paths::RelPath& asked_path) const;
};

}  // namespace velmora::notes::manager
