// The steps of a sync run, one at a time, and the engine's state, for the
// tests that drive an engine step by step. The engine names this class as
// its one friend; nothing outside tests uses it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

class SyncEngineSteps {
public:
    explicit SyncEngineSteps(SyncEngine& engine) : e_(engine) {}

    // ---- state
    EngineSettings& settings() { return e_.settings; }
    database::Connection& db() { return e_.db; }
    google_drive::client::DriveClient& drive() { return e_.drive; }
    IoLock& io_lock() { return e_.io_lock; }
    std::vector<std::string>& id_pool() { return e_.id_pool; }
    // Reads of the notes folder made so far: whole scans, and rescans of
    // the folders the watcher saw change.
    std::uint64_t scans() const { return e_.scans_ + e_.rescans_; }
    // Scans of the whole notes folder made so far.
    std::uint64_t whole_scans() const { return e_.scans_; }
    // Rescans of changed folders merged into the kept scan, and the
    // folders the latest one listed.
    std::uint64_t rescans() const { return e_.rescans_; }
    const std::vector<std::string>& rescanned_folders() const { return e_.last_rescan_; }
    // The clock the kept scan's lifetime is measured on.
    void set_kept_scan_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
        e_.kept_scan_clock_ = std::move(clock);
    }
    // Planning passes that runs made so far (a quiet run makes none).
    std::uint64_t plans() const { return e_.plans_; }
    // Of those, the passes planned over what changed alone.
    std::uint64_t narrowed_plans() const { return e_.narrowed_plans_; }

    // ---- steps of a run
    auto ensure_root() { return e_.ensure_root(); }
    auto recover_pending_ops() { return e_.recover_pending_ops(); }
    auto refresh_remote(std::string root_id) { return e_.refresh_remote(std::move(root_id)); }
    auto make_plan(const std::string& root_id, bool replace_placeholder) {
        return e_.make_plan(root_id, replace_placeholder);
    }
    auto apply_action(const std::string& root_id, const planner::Action& action, SyncReport& report) {
        return e_.apply_action(root_id, action, report);
    }
    void log(database::LogLevel level, const std::string& message) { e_.log(level, message); }

    // ---- inside a planning pass
    auto plan_from(const std::string& root_id, local_scan::LocalSnapshot snapshot) {
        return e_.plan_from(root_id, false, std::move(snapshot));
    }
    auto plan_narrowed(const std::string& root_id, const local_scan::LocalSnapshot& snapshot,
                       const notes::ChangeFeed::Changes& changed) {
        return e_.plan_narrowed(root_id, false, snapshot, changed);
    }
    auto detect_external_moves(const local_scan::LocalSnapshot& snapshot) { return e_.detect_external_moves(snapshot); }
    auto replace_placeholder_todo(const std::vector<database::Entry>& entries, local_scan::LocalSnapshot& snapshot,
                                  const planner::RemoteTree& tree) {
        return e_.replace_placeholder_todo(database::planning_entries(entries), snapshot, tree);
    }

    // ---- inside an action
    auto op_link(const planner::Action& action) { return e_.op_link(action); }
    auto op_rebase(database::Entry entry) { return e_.op_rebase(std::move(entry)); }
    auto next_remote_id() { return e_.next_remote_id(); }
    auto begin_op(database::OpKind kind, const RelPath& path, const std::optional<std::string>& remote_id,
                  const std::optional<std::string>& uid) {
        return e_.begin_op(kind, path, remote_id, uid);
    }
    auto read_local(const RelPath& path) const { return e_.read_local(path); }
    auto current_target(const std::string& root_id, const std::string& remote_id, const RelPath& planned) {
        return e_.current_target(root_id, remote_id, planned);
    }
    auto parent_remote_id(const std::string& root_id, const RelPath& path) {
        return e_.parent_remote_id(root_id, path);
    }
    auto local_dir_of_remote(const std::string& root_id, const std::optional<std::string>& folder_id) {
        return e_.local_dir_of_remote(root_id, folder_id);
    }
    // Outside a run nothing else writes the test's folder, so no lock.
    bool path_taken(const RelPath& path) const { return e_.path_taken(path); }
    RelPath free_path(const std::optional<RelPath>& folder, std::string_view name) const {
        return e_.free_path(folder, name);
    }

private:
    SyncEngine& e_;
};

// Reads as `steps(engine).apply_action(...)` in a test.
inline SyncEngineSteps steps(SyncEngine& engine) { return SyncEngineSteps(engine); }

}  // namespace velmora::sync::engine
