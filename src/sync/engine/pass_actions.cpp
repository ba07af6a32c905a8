// Acting on a pass's plan. The actions run one after another; what their
// Drive requests leave in sync.db is held in one transaction and committed
// together with the next pending rows (held_writes.hpp): those of the next
// request, or of the next group of creations (creation_group.cpp). Whatever
// is still held is committed when the pass ends. The WAL's checkpoints
// wait for the pass's end (checkpoints.hpp), and the connection keeps more
// of sync.db's pages in memory meanwhile (pass_page_cache.hpp).
#include "sync/database/checkpoints.hpp"
#include "sync/database/pass_page_cache.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/run_messages.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {

namespace {

// Connection, sign-in, rate-limit and server errors end the run; any other
// Drive error counts as one failed action and the run goes on.
bool ends_run(const SyncError& err) {
    using K = DriveError::Kind;
    return err.is_drive(K::Network) || err.is_drive(K::Auth) || err.is_drive(K::RateLimited) ||
           err.is_drive(K::Server);
}

// Creations in Drive write only what they hold before their requests; the
// other kinds open transactions of their own, so what is held is
// committed first.
bool keeps_held_writes(planner::ActionKind kind) {
    return kind == planner::ActionKind::Upload || kind == planner::ActionKind::CreateRemoteFolder;
}

// Whether the next pass must look again after this action went through:
// it changed the notes folder or the entries in a way the planner takes up
// (a local folder made, a copy to upload, a download to record, a move
// whose other side follows, a forgotten entry to match again).
bool leaves_follow_up(planner::ActionKind kind) {
    using K = planner::ActionKind;
    switch (kind) {
        case K::Link:
        case K::Rebase:
        case K::CreateRemoteFolder:
        case K::Upload:
        case K::PushContent:
        case K::TrashRemote: return false;
        default: return true;
    }
}

}  // namespace

SyncResult<SyncEngine::AfterActions> SyncEngine::act_on_plan(const std::string& root_id,
                                                             const std::vector<planner::Action>& actions,
                                                             SyncReport& report) {
    const database::CheckpointsPutOff until_acted(db);
    const database::PassPageCache kept_while_acting(db);
    held_.begin_holding();
    auto acted = apply_in_order(root_id, actions, report);
    end_creation_group();
    auto committed = held_.end_holding();
    if (!acted) return acted;
    if (!committed) return SyncError::from_sqlite(committed.error());
    return acted;
}

SyncResult<SyncEngine::AfterActions> SyncEngine::apply_in_order(const std::string& root_id,
                                                                const std::vector<planner::Action>& actions,
                                                                SyncReport& report) {
    AfterActions after = AfterActions::Settled;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const planner::Action& action = actions[i];
        auto done = run_action(root_id, actions, i, report);
        if (done) {
            if (*done != ActionOutcome::Done || leaves_follow_up(action.kind)) after = AfterActions::LookAgain;
            continue;
        }
        after = AfterActions::LookAgain;
        const SyncError& err = done.error();
        // Results that Drive answered but that could not be kept: a later
        // pass would send them again, so the next run's recovery settles
        // them instead.
        if (ends_run(err) || held_.lost()) return std::move(done).error();
        ++report.failed;
        failed_keys.insert(action.key());
        log(database::LogLevel::Error, messages::Msg::action_failed(settings.language, action.kind, action.path,
                                                                    messages::Msg::sync_error(settings.language, err)));
    }
    return after;
}

SyncResult<ActionOutcome> SyncEngine::run_action(const std::string& root_id,
                                                 const std::vector<planner::Action>& actions, std::size_t index,
                                                 SyncReport& report) {
    const planner::Action& action = actions[index];
    if (!keeps_held_writes(action.kind)) {
        if (auto st = commit_held(); !st) return std::move(st).error();
    } else if (!action_runner_ && !creations_.covers(action)) {
        if (auto st = start_creation_group(root_id, actions, index); !st) return std::move(st).error();
    }
    return action_runner_ ? action_runner_(*this, root_id, action, report) : apply_action(root_id, action, report);
}

SyncStatus SyncEngine::record_result(const std::function<Status()>& body) {
    if (auto st = held_.write(db, body); !st) return SyncError::from(st.error());
    if (held_.holding()) reach(BookkeepingStep::ResultHeld);
    return {};
}

SyncStatus SyncEngine::write_pending(const database::PendingOp& op) {
    auto written = held_.write(db, [&] { return database::insert_pending_op(db, op); });
    if (!written) return SyncError::from(written.error());
    if (auto st = commit_held(); !st) return st;
    reach(BookkeepingStep::PendingDurable);
    return {};
}

SyncStatus SyncEngine::commit_held() {
    if (auto st = held_.commit(); !st) return SyncError::from_sqlite(st.error());
    return {};
}

}  // namespace velmora::sync::engine
