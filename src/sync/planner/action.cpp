/*
 * Names sync actions and conflicts, builds the key that identifies an action, and puts actions,
 * local items and Drive nodes in a repeatable order. Sorting actions goes through action_order,
 * which ranks by class of work, then by depth, then by path key. Folders are thus created before
 * the moves and transfers, and deletions come last.
 */
#include "sync/planner/action.hpp"

#include <algorithm>
#include <numeric>

#include "sync/local_scan.hpp"
#include "sync/planner/remote_tree.hpp"

namespace velmora::sync::planner {

std::string_view name(ActionKind kind) {
    switch (kind) {
        case ActionKind::Link: return "Link";
        case ActionKind::Rebase: return "Rebase";
        case ActionKind::Forget: return "Forget";
        case ActionKind::CreateLocalFolder: return "CreateLocalFolder";
        case ActionKind::CreateRemoteFolder: return "CreateRemoteFolder";
        case ActionKind::MoveLocal: return "MoveLocal";
        case ActionKind::MoveRemote: return "MoveRemote";
        case ActionKind::Download: return "Download";
        case ActionKind::Upload: return "Upload";
        case ActionKind::PullContent: return "PullContent";
        case ActionKind::PushContent: return "PushContent";
        case ActionKind::ConflictCopy: return "ConflictCopy";
        case ActionKind::TrashRemote: return "TrashRemote";
        case ActionKind::DeleteLocal: return "DeleteLocal";
    }
    return "?";
}

std::string_view as_str(ConflictKind kind) {
    switch (kind) {
        case ConflictKind::EditEdit: return "edit_edit";
        case ConflictKind::DeleteLocalEditRemote: return "delete_local_edit_remote";
        case ConflictKind::EditLocalDeleteRemote: return "edit_local_delete_remote";
        case ConflictKind::RenameRename: return "rename_rename";
        case ConflictKind::FirstSync: return "first_sync";
    }
    return "?";
}

// The separators stay when an id is absent: an Upload with path key a.md and neither id gives
// "Upload|a.md||".
std::string Action::key() const {
    std::string out(name(kind));
    out.push_back('|');
    out.append(path.key());
    out.push_back('|');
    if (uid) out.append(*uid);
    out.push_back('|');
    if (remote_id) out.append(*remote_id);
    return out;
}

// Overwrites the two ids and the folder flag with those of the entry and leaves the other fields,
// such as kind and path, as the caller set them. The ids are copied into strings the action owns.
Action action_from_entry(Action action, const database::PlanningEntry& entry) {
    action.uid = std::string(entry.uid());
    action.remote_id = std::string(entry.remote_id());
    action.is_folder = entry.kind == database::EntryKind::Folder;
    return action;
}

namespace {

// The lower class runs earlier in the sorted list. Record-only kinds share class 0, and a kind
// without a case here would sort last, as 6.
unsigned action_class(const Action& a) {
    switch (a.kind) {
        case ActionKind::Link:
        case ActionKind::Rebase:
        case ActionKind::Forget:
            return 0;
        case ActionKind::CreateLocalFolder:
        case ActionKind::CreateRemoteFolder:
            return 1;
        case ActionKind::MoveLocal:
        case ActionKind::MoveRemote:
            return 2;
        case ActionKind::Download:
        case ActionKind::Upload:
        case ActionKind::PullContent:
        case ActionKind::PushContent:
        case ActionKind::ConflictCopy:
            return 3;
        case ActionKind::TrashRemote:
        case ActionKind::DeleteLocal:
            // Files go before folders, so that a folder's own files are dealt with before the
            // folder itself.
            return a.is_folder ? 5 : 4;
    }
    return 6;
}

}  // namespace

ActionOrder action_order(const Action& action) {
    unsigned cls = action_class(action);
    long depth = static_cast<long>(action.path.depth());
    // Parents come before their children, except in class 5, where the negated depth turns this
    // round: folders at depths 1 and 3 get -1 and -3, so the deeper one is deleted first. The
    // depth is made signed above because negating an unsigned value would wrap.
    return {cls, cls == 5 ? -depth : depth, action.path.key()};
}

// Sorts indexes against keys built once per action, so that comparisons build no keys and the
// actions themselves move only at the end. Actions with equal keys keep their given order.
void sort_actions(std::vector<Action>& actions) {
    std::vector<ActionOrder> keys;
    keys.reserve(actions.size());
    for (const Action& a : actions) keys.push_back(action_order(a));
    std::vector<size_t> idx(actions.size());
    std::iota(idx.begin(), idx.end(), size_t{0});
    std::stable_sort(idx.begin(), idx.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
    std::vector<Action> sorted;
    sorted.reserve(actions.size());
    // The indexes are a permutation, so each action is moved from exactly once.
    for (size_t i : idx) sorted.push_back(std::move(actions[i]));
    actions = std::move(sorted);
}

std::pair<std::size_t, std::string> local_item_order(const local_scan::LocalItem& item) {
    return {item.path.depth(), item.path.key()};
}

bool remote_node_order(const RemoteNode& a, const RemoteNode& b) {
    size_t da = a.path.depth(), db = b.path.depth();
    if (da != db) return da < db;
    std::string ka = a.path.key(), kb = b.path.key();
    if (ka != kb) return ka < kb;
    // Two nodes may have the same path key, since Drive allows equal names in one folder; the id
    // then settles the order, whatever order they were listed in.
    return a.item.id() < b.item.id();
}

}  // namespace velmora::sync::planner
