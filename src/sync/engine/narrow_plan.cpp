// A planning pass over what changed. After a settled pass, a plan differs
// from that pass's empty one only through the places the folder watcher
// saw change (the run checks every other input first). The planner's
// decisions about a note read the note's entry, its scanned item and its
// Drive node, the entries and nodes of the folders above it, and, for a
// note without an entry, what else is in its folder (free names, Drive
// items without entries, moves found by content). So the pass reads those
// alone, through indexed queries, and hands them to the same steps as a
// whole pass. Folders changed, unknown items, many places: a whole pass.
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "sync/database/entries.hpp"
#include "sync/database/planning_entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/placeholder_note.hpp"

namespace velmora::sync::engine {
namespace {

// Changed places planned over alone at most.
constexpr std::size_t MAX_NARROWED_PLACES = 256;
// Entries and Drive rows a narrowed pass reads at most (a change in a
// folder of many notes reads them all); past it a whole pass is cheaper.
constexpr std::size_t MAX_NARROWED_ROWS = 4096;

// The keys of a path and of every folder above it.
std::vector<std::string> keys_up_from(const RelPath& path) {
    std::vector<std::string> keys;
    for (std::optional<RelPath> p = path; p; p = p->parent()) keys.push_back(p->key());
    return keys;
}

// What a narrowed pass reads, gathered until whatever shares a path key or
// a Drive id with anything read has been read too.
class NarrowRead {
public:
    NarrowRead(database::Connection& db, const std::string& root_id) : db_(db), root_id_(root_id) {}

    void want_path(const RelPath& path) {
        for (std::string& key : keys_up_from(path))
            if (keys_.insert(key).second) key_queue_.push_back(std::move(key));
    }
    // `folder_key` "" is the top of the notes folder.
    void want_folder_contents(std::string folder_key) { folders_.insert(std::move(folder_key)); }

    // Reads until nothing new turns up; false when that is more than a
    // narrowed pass reads.
    Result<bool> read() {
        for (;;) {
            if (auto st = drain(); !st) return std::move(st).error();
            if (entries_.size() + rows_.size() > MAX_NARROWED_ROWS) return false;
            bool more = false;
            for (const std::string& id : drive_folders()) {
                if (!listed_.insert(id).second) continue;
                auto rows = database::planning_items_in(db_, id);
                if (!rows) return std::move(rows).error();
                for (auto& row : *rows) take_row(std::move(row));
                more = true;
            }
            if (!more) return true;
        }
    }

    const std::unordered_set<std::string>& keys() const { return keys_; }

    // The entries read, in table order.
    std::vector<database::PlanningEntry> entries() {
        std::vector<database::NumberedEntry> rows;
        rows.reserve(entries_.size());
        for (auto& [uid, row] : entries_) rows.push_back(std::move(row));
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
        std::vector<database::PlanningEntry> out;
        out.reserve(rows.size());
        for (auto& row : rows) out.push_back(std::move(row.entry));
        return out;
    }

    // The Drive tree of the rows read, given in table order.
    planner::RemoteTree tree() {
        std::vector<database::NumberedRemoteItem> rows;
        rows.reserve(rows_.size());
        for (auto& [id, row] : rows_) rows.push_back(std::move(row));
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
        planner::RemoteTreeBuilder builder(root_id_, rows.size());
        for (auto& row : rows) builder.add(std::move(row.item));
        return builder.finish();
    }

    // Whether an entry of this kind was read at the key.
    bool entry_at(const std::string& key, database::EntryKind kind) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
            return e.second.entry.kind == kind && !e.second.entry.unparsed() &&
                   e.second.entry.local_path.key() == key;
        });
    }

private:
    database::Connection& db_;
    const std::string& root_id_;
    std::unordered_set<std::string> keys_;     // path keys wanted
    std::unordered_set<std::string> folders_;  // keys of the folders whose contents are wanted
    std::unordered_set<std::string> ids_;      // Drive ids wanted
    std::unordered_set<std::string> listed_;   // Drive folders whose rows were read
    std::deque<std::string> key_queue_, id_queue_;
    std::unordered_map<std::string, database::NumberedEntry> entries_;  // by uid
    std::unordered_map<std::string, database::NumberedRemoteItem> rows_;  // by Drive id

    void want_id(const std::string& id) {
        if (!id.empty() && ids_.insert(id).second) id_queue_.push_back(id);
    }

    void take_entries(std::vector<database::NumberedEntry>&& rows) {
        for (auto& row : rows) {
            std::string uid(row.entry.uid());
            if (entries_.count(uid)) continue;
            if (!row.entry.unparsed()) want_path(row.entry.local_path);
            want_id(std::string(row.entry.remote_id()));
            entries_.emplace(std::move(uid), std::move(row));
        }
    }

    void take_row(database::NumberedRemoteItem&& row) {
        want_id(row.item.id);
        rows_.try_emplace(row.item.id, std::move(row));
    }

    Status drain() {
        while (!key_queue_.empty() || !id_queue_.empty()) {
            if (!key_queue_.empty()) {
                const std::string key = std::move(key_queue_.front());
                key_queue_.pop_front();
                auto rows = database::planning_entries_at_key(db_, key);
                if (!rows) return std::move(rows).error();
                take_entries(std::move(*rows));
                continue;
            }
            const std::string id = std::move(id_queue_.front());
            id_queue_.pop_front();
            auto rows = database::planning_entries_by_remote(db_, id);
            if (!rows) return std::move(rows).error();
            take_entries(std::move(*rows));
            auto items = database::planning_items_up_from(db_, id);
            if (!items) return std::move(items).error();
            for (auto& item : *items) take_row(std::move(item));
        }
        return {};
    }

    // The Drive folders of the folders whose contents are wanted: the app
    // folder for the top, the Drive id of each folder entry read there.
    std::vector<std::string> drive_folders() const {
        std::vector<std::string> ids;
        for (const std::string& key : folders_) {
            if (key.empty()) {
                ids.push_back(root_id_);
                continue;
            }
            for (const auto& [uid, row] : entries_)
                if (row.entry.kind == database::EntryKind::Folder && !row.entry.unparsed() &&
                    row.entry.local_path.key() == key)
                    ids.emplace_back(row.entry.remote_id());
        }
        return ids;
    }
};

// The scanned items at `keys`, with what the scan says of the rest.
local_scan::LocalSnapshot part_of(const local_scan::LocalSnapshot& whole, const std::unordered_set<std::string>& keys) {
    local_scan::LocalSnapshot part;
    part.notices = whole.notices;
    part.max_file_bytes = whole.max_file_bytes;
    for (const std::string& key : keys)
        if (auto it = whole.items.find(key); it != whole.items.end()) part.items.insert(*it);
    return part;
}

}  // namespace

SyncResult<std::optional<planner::Plan>> SyncEngine::plan_narrowed(const std::string& root_id,
                                                                   bool replace_placeholder,
                                                                   const local_scan::LocalSnapshot& snapshot,
                                                                   const notes::ChangeFeed::Changes& changed) {
    using Narrowed = std::optional<planner::Plan>;
    if (changed.everything || changed.items.size() > MAX_NARROWED_PLACES) return Narrowed();
    if (snapshot.has_unknown() || !snapshot.case_clashes.empty()) return Narrowed();

    NarrowRead read(db, root_id);
    std::unordered_set<std::string> changed_keys, parent_keys;
    for (const std::string& text : changed.items) {
        auto path = RelPath::parse(text);
        if (!path) return Narrowed();
        const std::string key = path->key();
        if (const auto* item = snapshot.get(*path); item && item->is_folder) return Narrowed();
        const auto parent = path->parent();
        read.want_path(*path);
        read.want_folder_contents(parent ? parent->key() : std::string());
        changed_keys.insert(key);
        parent_keys.insert(parent ? parent->key() : std::string());
    }
    // A folder whose own entries changed holds a changed note.
    for (const std::string& folder : changed.folders) {
        auto path = folder.empty() ? std::optional<RelPath>() : RelPath::parse(folder);
        if (!folder.empty() && !path) return Narrowed();
        if (!parent_keys.count(path ? path->key() : std::string())) return Narrowed();
    }
    const RelPath start_note = *RelPath::parse(PLACEHOLDER_PATH);
    const bool start_note_here = snapshot.get(start_note) != nullptr;
    if (start_note_here) read.want_path(start_note);
    auto within_reach = read.read();
    if (!within_reach) return SyncError::from(within_reach.error());
    if (!*within_reach) return Narrowed();

    for (const std::string& key : changed_keys)
        if (read.entry_at(key, database::EntryKind::Folder)) return Narrowed();
    // The start note without an entry may give way to Drive's: a whole pass.
    if (start_note_here && !read.entry_at(start_note.key(), database::EntryKind::File)) return Narrowed();

    const planner::RemoteTree tree = read.tree();
    std::vector<database::PlanningEntry> entries = read.entries();
    local_scan::LocalSnapshot part = part_of(snapshot, read.keys());
    auto plan = plan_over(replace_placeholder, part, tree, entries);
    if (!plan) return std::move(plan).error();
    // The guard against large deletions, the one reader of the count,
    // weighs them against every note: counted when there are any.
    if (plan->local_deletions + plan->remote_deletions > 0) {
        auto file_entries = database::count_file_entries(db);
        if (!file_entries) return SyncError::from(file_entries.error());
        plan->file_entries = *file_entries;
    }
    ++narrowed_plans_;
    return Narrowed(std::move(*plan));
}

}  // namespace velmora::sync::engine
