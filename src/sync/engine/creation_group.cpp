// Creations in Drive in groups: the pending rows of up to CREATION_GROUP
// creations in a row of the plan are written and committed together, with
// whatever results were held, before the first of their requests; the
// requests then go out one by one, each guarded by its row, and their
// results are held (held_writes.hpp). A crash anywhere in the group leaves
// each row either settled with its result or pending, and the next run's
// recovery adopts what Drive holds under a pending row's id and drops the
// rows of requests that never went out.
//
// A folder created in the group can hold later members: they go into it
// under its generated id, and are left for a later pass when the folder
// could not be created.
#include <algorithm>

#include "sync/database/pending_ops.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

namespace {

bool is_creation(planner::ActionKind kind) {
    return kind == planner::ActionKind::Upload || kind == planner::ActionKind::CreateRemoteFolder;
}

}  // namespace

SyncStatus SyncEngine::start_creation_group(const std::string& root_id, const std::vector<planner::Action>& actions,
                                            std::size_t index) {
    creations_ = CreationGroup{};
    std::size_t bytes = 0;
    std::size_t end = index;
    for (; end < actions.size() && is_creation(actions[end].kind); ++end) {
        if (creations_.members.size() == CREATION_GROUP || bytes >= CREATION_GROUP_BYTES) break;
        auto item = describe_new_item(root_id, actions[end]);
        // The action reports its own failure when its turn comes, alone.
        if (!item) break;
        if (!*item) continue;
        if ((*item)->bytes) bytes += (*item)->bytes->size();
        auto id = next_remote_id();
        if (!id) {
            creations_ = CreationGroup{};
            return std::move(id).error();
        }
        // Its id is known from here on: later members find their folder
        // among the group's (grouped_parent_id).
        creations_.members.push_back(
            GroupedCreation{.action = &actions[end],
                            .item = std::move(**item),
                            .remote_id = std::move(*id),
                            .op_id = {},
                            .parent = {},
                            .state = GroupedCreation::State::Waiting});
    }
    creations_.first = &actions[index];
    creations_.end = actions.data() + end;
    if (creations_.members.empty()) return {};

    for (auto& member : creations_.members) {
        auto parent = std::find_if(creations_.members.begin(), creations_.members.end(),
                                   [&](const GroupedCreation& m) { return m.remote_id == member.item.parent_id; });
        if (parent != creations_.members.end())
            member.parent = static_cast<std::size_t>(parent - creations_.members.begin());
    }
    auto written = held_.write(db, [&]() -> Status {
        for (auto& member : creations_.members) {
            database::PendingOp op = creation_op(member.item, member.remote_id);
            if (auto st = database::insert_pending_op(db, op); !st) return st;
            member.op_id = std::move(op.op_id);
        }
        return {};
    });
    if (written) written = held_.commit();
    if (!written) {
        // Nothing of the group is durable; each action tries again alone.
        creations_ = CreationGroup{};
        return SyncError::from(written.error());
    }
    return {};
}

SyncEngine::GroupedCreation* SyncEngine::grouped(const planner::Action& action) {
    for (auto& member : creations_.members)
        if (member.action == &action) return &member;
    return nullptr;
}

std::optional<std::string> SyncEngine::grouped_parent_id(const RelPath& path) const {
    auto parent = path.parent();
    if (!parent) return std::nullopt;
    for (const auto& member : creations_.members)
        if (!member.item.bytes && member.item.path == *parent) return member.remote_id;
    return std::nullopt;
}

SyncResult<ActionOutcome> SyncEngine::create_grouped(GroupedCreation& member, SyncReport& report) {
    if (member.state != GroupedCreation::State::Waiting) return ActionOutcome::Skipped;
    if (member.parent) {
        const GroupedCreation& folder = creations_.members[*member.parent];
        if (folder.state != GroupedCreation::State::Created) {
            // Its folder is not in Drive: a later pass plans it again.
            if (auto st = record_result([&] { return database::delete_pending_op(db, member.op_id); }); !st)
                return std::move(st).error();
            member.state = GroupedCreation::State::Ended;
            return ActionOutcome::Skipped;
        }
        member.item.parent_id = folder.remote_id;  // another id when the generated one was taken
    }
    if (auto st = held_.commit_when_due(); !st) return SyncError::from_sqlite(st.error());
    reach(BookkeepingStep::PendingDurable);
    member.state = GroupedCreation::State::Ended;  // sent, until Drive answers with the item
    auto sent = create_under_id(member.item, member.remote_id, member.op_id);
    if (!sent) return std::move(sent).error();
    std::pair<google_drive::files::DriveFile, std::string> created;
    if (*sent) {
        created = {std::move(**sent), member.op_id};
    } else {
        // The generated id was some other item's: alone under new ids.
        auto again = send_create(member.item);
        if (!again) return std::move(again).error();
        created = std::move(*again);
    }
    member.state = GroupedCreation::State::Created;
    member.remote_id = created.first.id;
    if (auto recorded = record_created(member.item, created.first, created.second); !recorded)
        return std::move(recorded).error();
    if (member.item.bytes) report.uploaded += 1;
    return ActionOutcome::Done;
}

void SyncEngine::end_creation_group() {
    // Rows of requests that never went out; any left (a failed write) are
    // dropped by the next run's recovery, which finds nothing under their ids.
    (void)held_.write(db, [&]() -> Status {
        for (const auto& member : creations_.members)
            if (member.state == GroupedCreation::State::Waiting)
                if (auto st = database::delete_pending_op(db, member.op_id); !st) return st;
        return {};
    });
    creations_ = CreationGroup{};
}

}  // namespace velmora::sync::engine
