// The sync engine: synchronises one notes folder with the app folder in
// Google Drive. The sync worker builds it after sign-in, owns it and drives
// it from the "sync-worker" thread, one operation at a time: a whole run
// (`sync`) or the count of local changes waiting for Drive.
//
// Every Drive request of a step is made before that step's transaction
// begins; no Drive request is made while a transaction is open.
#pragma once

#include <chrono>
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
#include "notes/change_feed.hpp"
#include "notes/io_lock.hpp"
#include "notes/paths.hpp"
#include "sync/database/connection.hpp"
#include "sync/engine/held_writes.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/database/planning_entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/engine/notes_folder.hpp"
#include "sync/engine/sync_error.hpp"
#include "sync/google_drive/client.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/local_scan.hpp"
#include "sync/notice.hpp"
#include "sync/planner/action.hpp"
#include "sync/planner/planner.hpp"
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

    bool operator==(const EngineSettings&) const = default;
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
    std::uint64_t rounds = 0;  // planning passes started; a quiet run's one pass is answered unplanned
};

// Run constants.
inline constexpr std::uint64_t MAX_PLAN_ROUNDS = 8;
inline constexpr std::uint64_t LARGE_DELETION_MIN = 10;
inline constexpr std::int64_t TOMBSTONE_DAYS = 90;
inline constexpr unsigned REFRESH_ATTEMPTS = 3;
// The longest a scan of the notes folder stands in for a new one while the
// folder watcher sees no change: past it the folder is read again whole.
inline constexpr std::chrono::minutes KEPT_SCAN_LIFETIME{15};
// Drive ids reserved by one generateIds request.
inline constexpr std::uint32_t ID_BATCH = 50;
// Generated ids found taken by other items before one creation gives up.
inline constexpr unsigned MAX_ID_COLLISIONS = 3;
// Creations in Drive whose pending rows commit together before the first
// of their requests: at most this many, and no more once their notes'
// content (held in memory until sent) reaches this many bytes. A crash
// leaves up to a group's rows for the next run's recovery to look up.
// Each commit writes every page its rows touched, and the rows of new
// items land on pages spread over the tables' random-keyed indexes (uids,
// Drive ids): the more creations share a commit, the fewer times the same
// page goes to the log.
inline constexpr std::size_t CREATION_GROUP = 200;
inline constexpr std::size_t CREATION_GROUP_BYTES = std::size_t{4} << 20;
// The longest the results of a pass's requests stay uncommitted while
// more requests go out.
inline constexpr std::chrono::milliseconds HELD_RESULTS_AT_MOST{100};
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

using notes::IoLock;

// What became of one planned action.
enum class ActionOutcome {
    Done,     // carried out and recorded
    Skipped,  // the world was no longer as planned; nothing was changed
};

// What the check of the notes folder did with the Drive mapping.
enum class FolderCheck {
    Same,              // the folder is the one the mapping belongs to (or is new)
    MappingForgotten,  // another folder: the next run merges as a first sync
};

class SyncEngine {
public:
    // Carries out one planned action in place of apply_action.
    using ActionRunner = std::function<SyncResult<ActionOutcome>(SyncEngine&, const std::string& root_id,
                                                                 const planner::Action&, SyncReport&)>;

    // Takes the connection (opened with database::open) and the client;
    // shares the lock. Cannot fail.
    SyncEngine(EngineSettings settings, database::Connection db, google_drive::client::DriveClient drive,
               IoLock io_lock);

    // One whole sync run; `allow_large_deletion` lets this run pass the
    // large-deletion guard.
    SyncResult<SyncReport> sync(bool allow_large_deletion);
    // The same, passing the guard only for a plan whose counts are the
    // ones the user confirmed.
    SyncResult<SyncReport> sync(const std::optional<SyncError::LargeDeletion>& allowed);
    // Local changes that a run would send to Drive; never calls Drive.
    SyncResult<std::uint64_t> pending_count();
    // At engine start and before each run: when the notes folder is not
    // the one the Drive mapping belongs to, forgets the mapping so that the
    // next run merges as a first sync; a folder seen for the first time is
    // remembered.
    SyncResult<FolderCheck> check_notes_folder();

    // The worker's settings changed without a new sign-in.
    void replace_settings(EngineSettings settings);
    // The Drive client, for the account it reaches and its token source.
    const google_drive::client::DriveClient& drive_client() const { return drive; }

    // Extra entry point for tests and tools, outside the engine's contract:
    // replaces apply_action for the runs of this engine.
    void set_action_runner(ActionRunner runner) { action_runner_ = std::move(runner); }
    // Extra entry point for tests: how long request results may stay
    // uncommitted across later requests (HELD_RESULTS_AT_MOST otherwise).
    void set_held_results_limit(std::chrono::steady_clock::duration limit) { held_.set_age_limit(limit); }

    // The folder watcher's count of changes. With it, a pass whose actions
    // all went through and left nothing to look at again ends the run when
    // the watcher saw no change since the pass began; without it (or while
    // no watcher runs) every pass with actions is followed by another.
    void set_change_feed(std::shared_ptr<notes::ChangeFeed> changes) { changes_ = std::move(changes); }

private:
    // Step-level tests drive the steps below one at a time.
    friend class SyncEngineSteps;

    // What a full listing found of the app folder.
    enum class ListingOutcome { Listed, RootLost };
    // Whether the signed-in account holds the app folder, untrashed.
    enum class RootState { Present, Gone };
    // What became of a local folder whose Drive folder was deleted.
    enum class FolderFate { Removed, Stays };

    // ---- the run (run.cpp; its stages are described in docs/SYNC.md)
    // Which large deletions the run may carry out without asking.
    struct DeletionPermission {
        bool any = false;                                   // any plan's
        std::optional<SyncError::LargeDeletion> confirmed;  // only a plan's with these counts
        bool covers(const SyncError::LargeDeletion& counts) const;
    };
    // Whether a planning pass left anything for the next one.
    enum class PassOutcome { ActionsApplied, NothingLeft };

    SyncResult<SyncReport> run_sync(bool allow_any_deletion, const std::optional<SyncError::LargeDeletion>& allowed);
    // The guard: fails while the notes folder is missing or not a folder.
    SyncStatus require_notes_folder() const;
    // One planning pass and its actions, behind the large-deletion guard.
    SyncResult<PassOutcome> run_pass(const std::string& root_id, const DeletionPermission& permission,
                                     SyncReport& report);
    // The bookkeeping of a run that went through: last_sync_at, the notes
    // folder's identity and mark, old tombstones, gone conflict copies,
    // notices and the summary line.
    SyncStatus stamp_run(const NotesFolderId& folder, const SyncReport& report);
    // A mapping that the folder does not carry the mark of yet (kept from
    // before folders were marked, or from a first run that did not end) is
    // adopted by marking the folder; fails with the user's text when the
    // mark cannot be written. Nothing to do without a mapping.
    SyncStatus adopt_notes_folder();
    // Marks the notes folder unless sync.db already holds its mark's id.
    SyncStatus mark_notes_folder_once();
    // Settles creates and updates that an earlier run began but never recorded.
    SyncStatus recover_pending_ops();
    SyncStatus recover_create(const database::PendingOp& op);
    SyncStatus recover_update(const database::PendingOp& op);
    // The item a pending row names while Drive holds it outside the trash.
    SyncResult<std::optional<google_drive::files::DriveFile>> live_item(const std::string& remote_id);
    // Closes the open conflicts whose copy is no longer in the notes folder.
    void close_gone_conflicts();
    // Tells the user, once, of each notice not told before (a "warn" row
    // of the sync log) and remembers the run's notices.
    SyncStatus tell_notices(const std::vector<Notice>& notices);

    // ---- log: one application-log line (target "velmora::sync::engine",
    // at the same level) and one sync_log row. Never fails.
    void log(database::LogLevel level, const std::string& message);

    // ---- acting on a pass's plan (pass_actions.cpp)
    // What a pass's actions leave for the next pass: Settled when every
    // one was carried out and none leaves work for another look.
    enum class AfterActions { Settled, LookAgain };
    // Applies the actions in plan order with their bookkeeping held
    // between requests; ends the pass early on an error that ends the run.
    SyncResult<AfterActions> act_on_plan(const std::string& root_id, const std::vector<planner::Action>& actions,
                                         SyncReport& report);
    // The loop of act_on_plan: each action by its kind; a failed one is
    // counted, logged and kept out of later passes.
    SyncResult<AfterActions> apply_in_order(const std::string& root_id, const std::vector<planner::Action>& actions,
                                            SyncReport& report);
    // One action of the loop, with the bookkeeping that comes before it:
    // what is held commits before any action other than a creation, and a
    // creation not yet in a group starts one.
    SyncResult<ActionOutcome> run_action(const std::string& root_id, const std::vector<planner::Action>& actions,
                                         std::size_t index, SyncReport& report);
    // A request's result: held while a pass acts, else committed at once.
    SyncStatus record_result(const std::function<Status()>& body);
    // The pending row of a request, committed with whatever is held before
    // the request goes out.
    SyncStatus write_pending(const database::PendingOp& op);
    // Commits what is held; called before each Drive request of a pass.
    SyncStatus commit_held();

    // ---- the app folder in Drive (root_folder.cpp)
    SyncResult<std::string> ensure_root();
    google_drive::files::DriveFile choose_root(std::vector<google_drive::files::DriveFile> candidates);
    SyncResult<google_drive::files::DriveFile> create_root();

    // ---- the Drive mirror (remote_refresh.cpp)
    // Brings remote_items up to date; returns the app folder id to use.
    // Leaves mirror_changed_ false only when one change feed was all it
    // read and that feed changed no row.
    SyncResult<std::string> refresh_remote(std::string root_id);
    // Rebuilds the mirror from a walk of the app folder.
    SyncResult<ListingOutcome> full_listing(const std::string& root_id);
    SyncResult<RootState> root_state(const std::string& root_id);
    // The synced items that Drive still holds, untrashed, outside the walk
    // of the app folder (`listed`).
    SyncResult<std::vector<google_drive::files::DriveFile>> synced_items_not_listed(
        const std::string& root_id, const std::vector<google_drive::files::DriveFile>& listed);
    // Forgets the whole mapping and establishes the app folder again.
    SyncResult<std::string> recover_lost_root();
    // What applying one change feed did.
    struct FeedApplied {
        bool root_lost = false;       // the app folder was removed or trashed
        bool mirror_changed = false;  // a row of remote_items was written or deleted
    };
    // Applies the feed since `token`; a change that leaves its row as it
    // is (this engine's own request read back) writes nothing.
    SyncResult<FeedApplied> apply_change_feed(const std::string& token, const std::string& root_id);

    // ---- planning (planning.cpp, external_moves.cpp, mount_points.cpp)
    // Whether the kept scan stands for the notes folder now: while the
    // watcher told where it changed since (those folders are read again
    // into it), the mount table is the same and the last whole scan is
    // younger than KEPT_SCAN_LIFETIME. Otherwise it is dropped, and
    // `began` and `mounts` are what a whole scan is to be kept under.
    SyncResult<bool> refresh_kept_scan(notes::ChangeFeed::Mark& began, std::string& mounts);
    // Plans from the kept scan, lent to the pass; the pass's snapshot goes
    // back to be kept (the result then holds an empty one) unless the pass
    // took items out of it.
    // The settled pass that a run's first pass may be narrowed against:
    // when it began and the mount table its scan was read under.
    struct NarrowBase {
        notes::ChangeFeed::Mark began;
        std::string mounts;
    };
    // With `narrow`, a pass planned over what changed since then alone
    // when that is enough (see plan_narrowed).
    SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> plan_from_kept(
        const std::string& root_id, bool replace_placeholder, const std::optional<NarrowBase>& narrow = std::nullopt);
    // The rest of make_plan once the folder is read: external moves, the
    // remote tree, the start note and the planner.
    SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> plan_from(const std::string& root_id,
                                                                              bool replace_placeholder,
                                                                              local_scan::LocalSnapshot snapshot);
    // The rest of plan_from once the Drive tree and the entries are read:
    // external moves, the start note and the planner.
    SyncResult<planner::Plan> plan_over(bool replace_placeholder, local_scan::LocalSnapshot& snapshot,
                                        const planner::RemoteTree& tree, std::vector<database::PlanningEntry>& entries);
    // ---- a plan over what changed (narrow_plan.cpp)
    // The plan of a pass whose inputs differ from a settled pass's only by
    // the notes folder's `changed` places, made by plan_over from the
    // entries, scanned items and Drive rows that a plan for those places
    // reads: the notes at the changed places, everything in their folders
    // (by path and by Drive parent), the folders above all of these, and
    // whatever shares a path or a Drive id with any of them. None when the
    // changes are not a few notes (a folder, too many places, any doubt)
    // or `snapshot` holds anything unknown; the pass then plans over
    // everything. `snapshot` is the whole scan, read only.
    SyncResult<std::optional<planner::Plan>> plan_narrowed(const std::string& root_id, bool replace_placeholder,
                                                           const local_scan::LocalSnapshot& snapshot,
                                                           const notes::ChangeFeed::Changes& changed);
    // The Drive mirror as read from sync.db, resolved into note paths; its
    // items carry only what the planner reads (no time, uid or device).
    SyncResult<planner::RemoteTree> remote_tree(const std::string& root_id);
    // Keeps a whole scan without case clashes for the passes and runs to
    // come; false when it cannot stand for later ones.
    bool keep_scan(local_scan::LocalSnapshot& scanned, notes::ChangeFeed::Mark began, std::string mounts);
    // One planning pass: the plan and the snapshot it was made from (an
    // empty one when that is the kept scan, which stays with the engine).
    SyncResult<std::pair<planner::Plan, local_scan::LocalSnapshot>> make_plan(const std::string& root_id,
                                                                              bool replace_placeholder);
    // Rewrites, in one transaction, the entries of notes and folders moved
    // or renamed outside the program (letter case included).
    SyncStatus detect_external_moves(const local_scan::LocalSnapshot& snapshot);
    // The same over the entries that the pass has read, which are rewritten
    // in place as they are in sync.db; `found` is left holding
    // `planner::scanned_at` of the entries as rewritten.
    SyncStatus detect_external_moves(const local_scan::LocalSnapshot& snapshot,
                                     std::vector<database::PlanningEntry>& entries, planner::ScannedEntries& found);
    // Holds back what lies on disks mounted inside the notes folder while
    // they are away: records every folder whose device differs from its
    // parent's, and makes such a folder, met again on its parent's device,
    // unknown in `snapshot` with one notice.
    SyncStatus hold_unmounted_disks(local_scan::LocalSnapshot& snapshot);
    // Lets an untouched local start note give way to the one in Drive.
    // Takes io_lock itself.
    SyncStatus replace_placeholder_todo(const std::vector<database::PlanningEntry>& entries,
                                        local_scan::LocalSnapshot& snapshot, const planner::RemoteTree& tree);

    // ---- one planned action, by its kind (apply_action.cpp). The run
    // calls only this (or the runner installed with set_action_runner).
    SyncResult<ActionOutcome> apply_action(const std::string& root_id, const planner::Action& action,
                                           SyncReport& report);

    // ---- action bodies. Each takes io_lock only around its own file work,
    // never across a Drive request.
    SyncResult<ActionOutcome> op_link(const planner::Action& action);
    SyncResult<ActionOutcome> op_rebase(database::Entry entry);
    // Drops the entry; with a conflict note, records why.
    SyncResult<ActionOutcome> forget(const database::Entry& entry, const planner::Action& action,
                                     SyncReport& report);
    // CreateRemoteFolder and Upload: creates the item in Drive under an id
    // generated in advance (remote_creation.cpp).
    SyncResult<ActionOutcome> create_remote(const std::string& root_id, const planner::Action& action,
                                            SyncReport& report);
    SyncResult<ActionOutcome> create_local_folder(const std::string& root_id, const planner::Action& action,
                                                  SyncReport& report);
    SyncResult<ActionOutcome> download_new(const std::string& root_id, const planner::Action& action,
                                           SyncReport& report);
    SyncResult<ActionOutcome> pull_content(const database::Entry& entry, const planner::Action& action,
                                           SyncReport& report);
    SyncResult<ActionOutcome> push_content(const database::Entry& entry, const planner::Action& action,
                                           SyncReport& report);
    SyncResult<ActionOutcome> save_conflict_copy(const planner::Action& action,
                                                 const std::optional<database::Entry>& entry, SyncReport& report);
    SyncResult<ActionOutcome> move_local(const std::string& root_id, const database::Entry& entry,
                                         const planner::Action& action, SyncReport& report);
    SyncResult<ActionOutcome> move_remote(const std::string& root_id, const database::Entry& entry,
                                          const planner::Action& action, SyncReport& report);
    SyncResult<ActionOutcome> trash_remote(const database::Entry& entry, SyncReport& report);
    SyncResult<ActionOutcome> delete_local(const database::Entry& entry, SyncReport& report);

    // ---- the steps of create_remote (remote_creation.cpp)
    // What one creation sends to Drive.
    struct NewItem {
        RelPath path;
        std::string name;
        std::string parent_id;                   // the Drive folder it goes into
        std::string uid;                         // the new entry's, also sent as "velmUid"
        std::optional<std::string> bytes;        // a note's content; none for a folder
        std::optional<utils::Hashes> hashes;     // of `bytes`
        std::optional<std::string> conflict_of;  // the Drive id of the note a conflict copy belongs to
    };
    // The item the action would create, read afresh; none when the world is
    // no longer as planned (gone, too large, no parent in Drive, recorded).
    SyncResult<std::optional<NewItem>> describe_new_item(const std::string& root_id, const planner::Action& action);
    // Creates the item under generated ids, a new one for each id found
    // taken; the item Drive holds and its pending row's id.
    SyncResult<std::pair<google_drive::files::DriveFile, std::string>> send_create(const NewItem& item);
    // The pending row of one attempt, written before its request.
    SyncResult<std::string> begin_create(const NewItem& item, const std::string& remote_id);
    // One create request; none when the id belongs to another item.
    SyncResult<std::optional<google_drive::files::DriveFile>> create_under_id(const NewItem& item,
                                                                              const std::string& remote_id,
                                                                              const std::string& op_id);
    // The mirror row and the entry, and the pending row gone, in one
    // transaction; fails after recording when Drive kept other bytes.
    SyncStatus record_created(const NewItem& item, const google_drive::files::DriveFile& created,
                              const std::string& op_id);
    // The pending row of a creation under `remote_id`.
    database::PendingOp creation_op(const NewItem& item, const std::string& remote_id);

    // ---- creations grouped under one commit of their pending rows
    // (creation_group.cpp)
    // One creation of the group, its pending row durable.
    struct GroupedCreation {
        enum class State {
            Waiting,  // its request not yet sent
            Created,  // Drive holds it under remote_id
            Ended,    // failed, or left unsent with its pending row gone
        };
        const planner::Action* action = nullptr;
        NewItem item;
        std::string remote_id;  // generated; once created, the id Drive holds it under
        std::string op_id;      // its pending row
        std::optional<std::size_t> parent;  // the group's folder it goes into
        State state = State::Waiting;
    };
    struct CreationGroup {
        // The actions looked at, [first, end) of the plan; those with
        // nothing to create have no member.
        const planner::Action* first = nullptr;
        const planner::Action* end = nullptr;
        std::vector<GroupedCreation> members;
        bool covers(const planner::Action& action) const {
            const std::less<const planner::Action*> before;
            return !before(&action, first) && before(&action, end);
        }
    };
    // Describes the creations from actions[index] on (as many as the group
    // takes) and commits their pending rows together with what is held.
    SyncStatus start_creation_group(const std::string& root_id, const std::vector<planner::Action>& actions,
                                    std::size_t index);
    // The group's member for `action`; null when it has none.
    GroupedCreation* grouped(const planner::Action& action);
    // Sends a member's request and holds its result.
    SyncResult<ActionOutcome> create_grouped(GroupedCreation& member, SyncReport& report);
    // Drops the pending rows of members never sent (the pass ended first).
    void end_creation_group();
    // A folder of the group that a new item at `path` goes into: its
    // generated id.
    std::optional<std::string> grouped_parent_id(const RelPath& path) const;

    // ---- helpers of the action bodies
    // The bytes and metadata of a Drive file, checked against its MD5; none
    // when the file is gone, trashed or its bytes do not match.
    SyncResult<std::optional<std::pair<std::string, google_drive::files::DriveFile>>> download_remote(
        const std::string& remote_id);
    // After an upload that Drive stored with another MD5 than the bytes
    // sent: records Drive's item, drops the pending row, warns; the error
    // fails the action.
    SyncError refuse_mismatched_upload(const google_drive::files::DriveFile& stored, const std::string& op_id,
                                       const RelPath& path);
    // One id from the pool of generated Drive ids, refilled when empty.
    SyncResult<std::string> next_remote_id();
    // Records a pending operation before its Drive request; the op id.
    SyncResult<std::string> begin_op(database::OpKind kind, const RelPath& path,
                                     const std::optional<std::string>& remote_id,
                                     const std::optional<std::string>& uid,
                                     const std::optional<std::string>& content_md5 = std::nullopt);
    // The local file's digests when its MD5 equals the mirror row's checksum.
    std::optional<utils::Hashes> matching_local(const RelPath& path, const database::RemoteItem& row) const;

    // ---- where things are (local_paths.cpp)
    std::optional<std::string> read_local(const RelPath& path) const;
    SyncResult<RelPath> current_target(const std::string& root_id, const std::string& remote_id,
                                       const RelPath& planned);
    SyncResult<std::optional<std::string>> parent_remote_id(const std::string& root_id, const RelPath& path);
    SyncResult<LocalDir> local_dir_of_remote(const std::string& root_id, const std::optional<std::string>& folder_id);
    // Whether something is at the path, or at another spelling of its name.
    // REQUIRES: io_lock held (the answer holds only while it is)
    bool path_taken(const RelPath& path) const;
    // The first name derived from `name` that path_taken does not report.
    // REQUIRES: io_lock held
    RelPath free_path(const std::optional<RelPath>& folder, std::string_view name) const;
    // Fails when the path, or a folder above it, is a symbolic link: the
    // sync never writes through one.
    // REQUIRES: io_lock held
    SyncStatus refuse_links(const RelPath& path) const;
    // A copy of `bytes` beside `note` from `device` that an earlier run
    // wrote but never recorded (conflict_copy.cpp).
    // REQUIRES: io_lock held
    std::optional<RelPath> unrecorded_copy(const RelPath& note, std::string_view device,
                                           const std::string& bytes) const;
    // Empties a folder of the names the sync skips into the app trash and
    // removes it, unless anything else is in it (deletions.cpp).
    // REQUIRES: io_lock held
    Result<FolderFate> remove_hidden_only_folder(const RelPath& rel, const std::filesystem::path& folder);
    // Moves a local item to the app trash, into the run's stamp folder
    // when its place there is free.
    // REQUIRES: io_lock held
    Result<std::filesystem::path> to_app_trash(const RelPath& rel, const std::filesystem::path& item);

    // ---- state, released in reverse order
    EngineSettings settings;
    database::Connection db;  // the engine's own connection to sync.db
    google_drive::client::DriveClient drive;
    // The notes-folder lock shared with the note manager: held around each
    // piece of local file work, never across a Drive request.
    IoLock io_lock;
    std::vector<std::string> id_pool;             // pre-generated Drive ids, used from the back
    std::unordered_set<std::string> failed_keys;  // Action::key of failures in this run
    ActionRunner action_runner_;
    std::shared_ptr<notes::ChangeFeed> changes_;  // none: no watcher to ask
    // The last scan as it came, with the moment it (or the last rescan
    // merged into it) began (kept_scan.cpp).
    struct KeptScan {
        local_scan::LocalSnapshot snapshot;
        notes::ChangeFeed::Mark began;
        std::string mounts;  // the mount table then
        std::chrono::steady_clock::time_point at;  // of the whole scan
    };
    std::optional<KeptScan> kept_scan_;
    std::uint64_t scans_ = 0;  // scans of the whole folder made by this engine
    std::string run_trash_stamp_;  // the app-trash stamp folder of this run's deletions ("" before the first)
    HeldWrites held_;              // a pass's request results, committed with the next pending row
    CreationGroup creations_;      // the pass's current group of creations

    // ---- quiet runs (quiet_run.cpp): a run in which provably nothing
    // changed since the last plan that found nothing left ends unplanned.
    // What that plan was made from, for the next run to compare with.
    struct SettledPlan {
        std::shared_ptr<notes::ChangeFeed> feed;  // the feed `began` belongs to
        notes::ChangeFeed::Mark began;            // before the pass read the notes folder
        std::string mounts;                       // the mount table its scan was read under
        std::chrono::steady_clock::time_point scanned_at;  // when that scan was read
        std::string root_id;
        EngineSettings settings;
        std::int64_t data_version = 0;  // sync.db's, as this connection saw it before the pass
        std::int64_t rows_changed = 0;  // this connection's count once the run was stamped
        std::vector<Notice> notices;    // the pass's notices, told again by quiet runs
    };
    // What this run did before its first plan, as far as a plan reads it.
    struct RunSoFar {
        std::int64_t rows_at_start = 0;  // this connection's count when the run began
        FolderCheck folder = FolderCheck::Same;
        bool ops_recovered = false;  // interrupted operations were settled
    };
    // Notes a pass that found nothing left as this run's settled plan,
    // when the whole run has so far gone through and the folder watcher
    // vouches for the scan it planned from.
    void note_settled_pass(const std::string& root_id, const notes::ChangeFeed::Mark& began,
                           const Result<std::int64_t>& data_version, const std::vector<Notice>& notices,
                           const SyncReport& report);
    // True when a plan made now would be the settled one's: every input of
    // a plan is provably as it was. Any doubt answers false.
    bool still_settled(const SettledPlan& settled, const std::string& root_id, const RunSoFar& so_far);
    // The same for every input but the notes folder, with nothing told:
    // a plan made now may differ from the settled one only where the
    // folder watcher saw the folder change.
    bool settled_but_folder(const SettledPlan& settled, const std::string& root_id, const RunSoFar& so_far);
    // Keeps this run's settled plan, if any, for the next run; called once
    // the run is stamped.
    void keep_settled_plan();

    std::optional<SettledPlan> settled_;   // the last run's, until this run compares with it
    std::optional<SettledPlan> settling_;  // this run's, once a pass found nothing left
    bool mirror_changed_ = true;           // the last refresh changed remote_items, or may have
    std::uint64_t plans_ = 0;              // planning passes made by runs of this engine
    // Set by a run for its first pass: the settled pass, since which only
    // the places the watcher saw change may plan differently.
    std::optional<NarrowBase> narrow_since_;
    std::uint64_t narrowed_plans_ = 0;     // passes planned over what changed alone

    // ---- rescans of the folders the watcher saw change (kept_scan.cpp)
    std::uint64_t rescans_ = 0;                 // rescans merged into the kept scan
    std::vector<std::string> last_rescan_;      // the folders the latest rescan listed
    // The clock of the kept scan's lifetime; tests move it on.
    std::function<std::chrono::steady_clock::time_point()> kept_scan_clock_ = &std::chrono::steady_clock::now;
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
