// The sync engine: synchronises one notes folder with the app folder in
// Google Drive. The sync worker builds it after sign-in, owns it and drives
// it from the "sync-worker" thread, one operation at a time: a whole run
// (`sync`) or the count of local changes waiting for Drive.
//
// Every Drive request of a step is made before that step's transaction
// begins; no Drive request is made while a transaction is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/enums.hpp"
#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/engine/sync_error.hpp"
#include "sync/google_drive/client.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/local_scan.hpp"
#include "sync/notice.hpp"
#include "sync/planner/action.hpp"
#include "sync/planner/remote_tree.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine {

using notes::paths::RelPath;

// The engine's fixed settings; a change makes the worker build a new engine.
struct EngineSettings {
    std::filesystem::path notes_dir;
    std::filesystem::path trash_dir;  // the app trash for notes
    std::string device_label;         // sent as "velmDevice" on uploads
    std::uint64_t max_file_bytes = 0;
    config::Language language = config::Language::Zh;
};

// The outcome of one successful run.
struct SyncReport {
    std::vector<std::string> changed;   // local paths created, written, moved or deleted
    std::vector<Notice> notices;        // items left alone on purpose, each once
    std::uint64_t uploaded = 0;
    std::uint64_t downloaded = 0;
    std::uint64_t moved = 0;
    std::uint64_t deleted_local = 0;
    std::uint64_t deleted_remote = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t failed = 0;  // actions that failed without ending the run
    std::uint64_t rounds = 0;  // planning passes started
};

// Run constants.
inline constexpr std::uint64_t MAX_PLAN_ROUNDS = 8;
inline constexpr std::uint64_t LARGE_DELETION_MIN = 10;
inline constexpr std::int64_t TOMBSTONE_DAYS = 90;
inline constexpr unsigned REFRESH_ATTEMPTS = 3;
// Drive ids reserved by one generateIds request.
inline constexpr std::uint32_t ID_BATCH = 50;
// Generated ids found taken by other items before one creation gives up.
inline constexpr unsigned MAX_ID_COLLISIONS = 3;
// The device named in a conflict copy whose Drive version carries no
// "velmDevice" property.
inline constexpr std::string_view CONFLICT_DEVICE_FALLBACK = "cloud";

// The untouched start note that the note store writes into an empty folder.
inline constexpr std::string_view PLACEHOLDER_PATH = "start.txt";
inline constexpr std::string_view PLACEHOLDER_TEXT = "Welcome!";

// Where a Drive folder is in the notes folder.
struct LocalDir {
    enum class Kind { Unmapped, Root, Folder };
    Kind kind = Kind::Unmapped;
    std::optional<RelPath> path;  // for Folder
    bool operator==(const LocalDir&) const = default;
};

// The notes-folder lock shared with the note store.
using IoLock = std::shared_ptr<std::mutex>;

class SyncEngine {
public:
    // Carries out one planned action: true when it was skipped.
    using ActionRunner =
        std::function<SyncResult<bool>(SyncEngine&, const std::string& root_id, const planner::Action&, SyncReport&)>;

    // Takes the connection (opened with database::open) and the client;
    // shares the lock. Cannot fail.
    SyncEngine(EngineSettings settings, database::Connection db, google_drive::client::DriveClient drive,
               IoLock io_lock);

    // ---- the run
    // One whole sync run; `allow_large_deletion` lets this run pass the
    // large-deletion guard.
    SyncResult<SyncReport> sync(bool allow_large_deletion);
    // The same, passing the guard only for a plan whose counts are the
    // ones the user confirmed.
    SyncResult<SyncReport> sync(const std::optional<SyncError::LargeDeletion>& allowed);
    // At engine start and before each run: when the notes folder is not
    // the one the Drive mapping belongs to, forgets the mapping (true) so
    // that the next run merges as a first sync; a folder seen for the
    // first time is remembered.
    SyncResult<bool> check_notes_folder();
    // A mapping that the folder does not carry the mark of yet (kept from
    // before folders were marked, or from a first run that did not end) is
    // adopted by marking the folder; fails with the user's text when the
    // mark cannot be written. Nothing to do without a mapping.
    SyncStatus adopt_notes_folder();
    // Marks the notes folder unless sync.db already holds its mark's id.
    SyncStatus mark_notes_folder_once();
    // Settles creates that an earlier run began but never recorded.
    SyncStatus recover_pending_ops();
    // Closes the open conflicts whose copy is no longer in the notes folder.
    void close_gone_conflicts();
    // Replaces apply_action for the runs of this engine (tools and tests).
    void set_action_runner(ActionRunner runner) { action_runner_ = std::move(runner); }

    // Local changes that a run would send to Drive; never calls Drive.
    SyncResult<std::uint64_t> pending_count();

    // ==== Steps of a run. Callers outside the engine use the run above;
    // these stay public for the engine's own tests and tools, which drive
    // one step at a time.
    // One planned action, by its kind. The run calls only this (or the
    // runner installed with set_action_runner).
    SyncResult<bool> apply_action(const std::string& root_id, const planner::Action& action, SyncReport& report);

    // ---- log: one application-log line (target "velmora::sync::engine",
    // at the same level) and one sync_log row. Never fails.
    void log(database::LogLevel level, const std::string& message);

    // ---- the app folder in Drive
    SyncResult<std::string> ensure_root();

    // ---- the Drive mirror
    // Brings remote_items up to date; returns the app folder id to use.
    SyncResult<std::string> refresh_remote(std::string root_id);
    // ---- planning
    SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> make_plan(const std::string& root_id,
                                                                              bool replace_placeholder);
    // Rewrites, in one transaction, the entries of notes and folders moved
    // or renamed outside the program (letter case included).
    SyncStatus detect_external_moves(const local_scan::LocalSnapshot& snapshot);
    // The same over the entries that the pass has read, which are rewritten
    // in place as they are in sync.db.
    SyncStatus detect_external_moves(const local_scan::LocalSnapshot& snapshot,
                                     std::vector<database::Entry>& entries);
    // Holds back what lies on disks mounted inside the notes folder while
    // they are away: records every folder whose device differs from its
    // parent's, and makes such a folder, met again on its parent's device,
    // unknown in `snapshot` with one notice (mount_points.cpp).
    SyncStatus hold_unmounted_disks(local_scan::LocalSnapshot& snapshot);
    // Lets an untouched local start note give way to the one in Drive.
    SyncStatus replace_placeholder_todo(const std::vector<database::Entry>& entries,
                                        local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree);

    // ---- paths
    bool path_taken(const RelPath& path) const;
    std::optional<std::string> read_local(const RelPath& path) const;
    SyncResult<RelPath> current_target(const std::string& root_id, const std::string& remote_id,
                                       const RelPath& planned);
    SyncResult<std::optional<std::string>> parent_remote_id(const std::string& root_id, const RelPath& path);
    SyncResult<LocalDir> local_dir_of_remote(const std::string& root_id, const std::optional<std::string>& folder_id);
    RelPath free_path(const std::optional<RelPath>& folder, std::string_view name) const;

    // ---- entries and pending operations
    SyncResult<std::string> begin_op(database::OpKind kind, const RelPath& path,
                                     const std::optional<std::string>& remote_id,
                                     const std::optional<std::string>& uid,
                                     const std::optional<std::string>& content_md5 = std::nullopt);
    SyncResult<bool> op_link(const planner::Action& action);
    SyncResult<bool> op_rebase(database::Entry entry);

    // One id from the pool of generated Drive ids, refilled when empty.
    SyncResult<std::string> next_remote_id();

    // ---- state (read by the steps and their helpers)
    EngineSettings settings;
    database::Connection db;
    google_drive::client::DriveClient drive;
    IoLock io_lock;
    std::vector<std::string> id_pool;          // pre-generated Drive ids

private:
    // Tells the user, once, of each notice not told before (a "warn" row
    // of the sync log) and remembers the run's notices.
    SyncStatus tell_notices(const std::vector<Notice>& notices);


    // Rebuilds the mirror from a walk; false when the app folder is lost.
    SyncResult<bool> full_listing(const std::string& root_id);
    // Whether the signed-in account holds the app folder, untrashed.
    SyncResult<bool> root_present(const std::string& root_id);
    // The synced items that Drive still holds, untrashed, outside the walk
    // of the app folder (`listed`).
    SyncResult<std::vector<google_drive::files::DriveFile>> synced_items_not_listed(
        const std::string& root_id, const std::vector<google_drive::files::DriveFile>& listed);
    // Forgets the whole mapping and establishes the app folder again.
    SyncResult<std::string> recover_lost_root();


    // Fails when the path, or a folder above it, is a symbolic link: the
    // sync never writes through one.
    SyncStatus refuse_links(const RelPath& path) const;

    // ---- action bodies (called by apply_action; each answers true when
    // the world was no longer as planned and it changed nothing)
    // Drops the entry; with a conflict note, records why.
    SyncResult<bool> forget(const database::Entry& entry, const planner::Action& action, SyncReport& report);
    // CreateRemoteFolder and Upload: creates the item in Drive under an id
    // generated in advance.
    SyncResult<bool> create_remote(const std::string& root_id, const planner::Action& action, SyncReport& report);
    SyncResult<bool> create_local_folder(const std::string& root_id, const planner::Action& action,
                                         SyncReport& report);
    // The bytes and metadata of a Drive file, checked against its MD5; none
    // when the file is gone, trashed or its bytes do not match.
    SyncResult<std::optional<std::pair<std::string, google_drive::files::DriveFile>>> download_remote(
        const std::string& remote_id);
    SyncResult<bool> download_new(const std::string& root_id, const planner::Action& action, SyncReport& report);
    SyncResult<bool> pull_content(const database::Entry& entry, const planner::Action& action, SyncReport& report);
    SyncResult<bool> push_content(const database::Entry& entry, const planner::Action& action, SyncReport& report);
    SyncResult<bool> save_conflict_copy(const planner::Action& action, const std::optional<database::Entry>& entry,
                                        SyncReport& report);
    SyncResult<bool> move_local(const std::string& root_id, const database::Entry& entry,
                                const planner::Action& action, SyncReport& report);
    SyncResult<bool> move_remote(const std::string& root_id, const database::Entry& entry,
                                 const planner::Action& action, SyncReport& report);
    SyncResult<bool> trash_remote(const database::Entry& entry, SyncReport& report);
    SyncResult<bool> delete_local(const database::Entry& entry, SyncReport& report);

    std::unordered_set<std::string> failed_keys;  // Action::key of failures in this run

    SyncResult<SyncReport> run_sync(bool allow_any_deletion, const std::optional<SyncError::LargeDeletion>& allowed);
    // What became of a local folder whose Drive folder was deleted.
    enum class FolderFate { Removed, Stays };
    Result<FolderFate> remove_hidden_only_folder(const RelPath& rel, const std::filesystem::path& folder);
    // Moves a local item to the app trash, into the run's stamp folder
    // when its place there is free.
    Result<std::filesystem::path> to_app_trash(const RelPath& rel, const std::filesystem::path& item);

    google_drive::files::DriveFile choose_root(std::vector<google_drive::files::DriveFile> candidates);
    SyncResult<google_drive::files::DriveFile> create_root();
    SyncResult<std::optional<google_drive::files::DriveFile>> live_item(const std::string& remote_id);
    SyncStatus recover_create(const database::PendingOp& op);
    SyncStatus recover_update(const database::PendingOp& op);
    // After an upload that Drive stored with another MD5 than the bytes
    // sent: records Drive's item, drops the pending row, warns; the error
    // fails the action.
    SyncError refuse_mismatched_upload(const google_drive::files::DriveFile& stored, const std::string& op_id,
                                       const RelPath& path);
    SyncStatus apply_change_feed(const std::string& token, const std::string& root_id, bool& root_lost);
    ActionRunner action_runner_;
    std::string run_trash_stamp_;  // the app-trash stamp folder of this run's deletions ("" before the first)
};

// Sorts-before predicate over app folder candidates: marked with
// "velmRoot" first, then without createdTime, then oldest createdTime,
// then smallest id (byte order).
bool root_candidate_order(const google_drive::files::DriveFile& a, const google_drive::files::DriveFile& b);

// The actions whose key is not in `failed`, in their order (in place).
void drop_failed_actions(std::vector<planner::Action>& actions, const std::unordered_set<std::string>& failed);

// ---- entry builders and helpers
std::string new_uid();
std::optional<std::string> remote_device(std::optional<database::RemoteItem> item);
bool content_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& sha256);
// The content type of every upload: "text/plain" for valid UTF-8 with no
// NUL in its first 8192 bytes, else "application/octet-stream".
using google_drive::files::upload_mime_type;
// True when the listing holds a name that is_ignored_name does not skip;
// the error of a folder that cannot be listed is returned unchanged.
Result<bool> folder_has_visible_entries(const std::filesystem::path& folder);
database::Entry entry_from_item(std::string uid, database::EntryKind kind, RelPath local_path,
                                const database::RemoteItem& item, const std::optional<utils::Hashes>& hashes);
database::Entry entry_from_file(std::string uid, database::EntryKind kind, RelPath local_path,
                                const google_drive::files::DriveFile& file,
                                const std::optional<utils::Hashes>& hashes);
void set_base_content(database::Entry& entry, const google_drive::files::DriveFile& file,
                      const utils::Hashes& hashes);

}  // namespace velmora::sync::engine
