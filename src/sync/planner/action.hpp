// Planned sync actions: what one planning pass asks the executing side to
// do, the conflict notes an action can carry, the plan itself, and the
// orderings the planner sorts by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "notes/paths.hpp"
#include "sync/database/planning_entries.hpp"
#include "sync/notice.hpp"

namespace velmora::sync::local_scan {
struct LocalItem;
}

namespace velmora::sync::planner {

struct RemoteNode;

enum class ActionKind : std::uint8_t {
    Link = 0,
    Rebase = 1,
    Forget = 2,
    CreateLocalFolder = 3,
    CreateRemoteFolder = 4,
    MoveLocal = 5,
    MoveRemote = 6,
    Download = 7,
    Upload = 8,
    PullContent = 9,
    PushContent = 10,
    ConflictCopy = 11,
    TrashRemote = 12,
    DeleteLocal = 13,
};

// The kind's name as written ("PushContent").
std::string_view name(ActionKind kind);

enum class ConflictKind : std::uint8_t {
    EditEdit = 0,
    DeleteLocalEditRemote = 1,
    EditLocalDeleteRemote = 2,
    RenameRename = 3,
    FirstSync = 4,
};

// The text stored in the conflicts table ("edit_edit", ...).
std::string_view as_str(ConflictKind kind);

struct Action {
    notes::paths::RelPath path;
    std::optional<std::string> uid{};        // the entry's uid
    std::optional<std::string> remote_id{};  // the Drive file id
    bool is_folder = false;
    std::optional<ConflictKind> conflict{};
    ActionKind kind = ActionKind::Link;

    // Identity within one sync run: "Kind|lower-cased path|uid|drive id".
    std::string key() const;
};

struct Plan {
    std::vector<Action> actions;        // sorted by action_order
    std::vector<Notice> notices;        // items left alone on purpose, each once
    std::uint64_t local_deletions = 0;  // DeleteLocal of file entries
    std::uint64_t remote_deletions = 0; // TrashRemote of file entries
    std::uint64_t file_entries = 0;     // file entries given to the planner
};

// The action with the entry's uid, Drive id and folder flag.
Action action_from_entry(Action action, const database::PlanningEntry& entry);

// (class, depth, lower-cased path): entries and links first, then folder
// creation, moves, transfers, file deletions, and folder deletions deepest
// first.
using ActionOrder = std::tuple<unsigned, long, std::string>;
ActionOrder action_order(const Action& action);

// Sorts by action_order, keeping the production order of equal keys.
void sort_actions(std::vector<Action>& actions);

// (depth, lower-cased path) of a local item.
std::pair<std::size_t, std::string> local_item_order(const local_scan::LocalItem& item);

// Depth of the resolved path, then its key, then the Drive id.
bool remote_node_order(const RemoteNode& a, const RemoteNode& b);

}  // namespace velmora::sync::planner
