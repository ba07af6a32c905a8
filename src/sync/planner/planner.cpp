#include "sync/planner/planner.hpp"

#include <algorithm>
#include <deque>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <variant>


#include "sync/generated_names.hpp"

namespace velmora::sync::planner {
namespace {

using ViewSet = std::unordered_set<std::string_view>;
template <class V>
using ViewMap = std::unordered_map<std::string_view, V>;

using Entry = database::PlanningEntry;
using database::EntryKind;
using local_scan::LocalItem;
using notes::paths::RelPath;

bool local_changed(const Entry& e, const LocalItem& l) {
    return !e.base_sha256() || *e.base_sha256() != l.sha256;
}

bool drive_changed(const Entry& e, const RemoteNode& r) {
    if (e.base_md5() && r.item.md5()) return *e.base_md5() != *r.item.md5();
    if (!e.remote_version && !r.item.version) return false;
    if (!e.remote_version || !r.item.version) return true;
    return *e.remote_version != *r.item.version;
}

Notice notice(NoticeKind kind, const RelPath& path, std::string detail = {}) {
    return Notice{kind, path.str(), std::move(detail)};
}

struct TopLevel {};
struct Unresolved {};
using ParentAnswer = std::variant<Unresolved, TopLevel, RelPath>;

class Planner {
public:
    Planner(const std::vector<Entry>& entries, const local_scan::LocalSnapshot& local,
            const RemoteTree& remote, const ScannedEntries& scanned)
        : entries_(entries), local_(local), remote_(remote), scanned_(scanned) {
        keys_.reserve(entries.size());
        nodes_.reserve(entries.size());
        entry_at_node_.resize(remote.nodes.size(), nullptr);
        matched_.reserve(local.items.size());
        for (const Entry& e : entries) {
            if (e.kind == EntryKind::File) ++plan_.file_entries;
            const RemoteNode* node = remote.node(e.remote_id());
            nodes_.push_back(node);
            // A Drive id shared by two entries is counted once.
            // A Drive node shared by two entries is the first one's, and
            // counted once.
            if (node && !entry_at_node_[node_position(node)]) {
                entry_at_node_[node_position(node)] = &e;
                ++nodes_with_entry_;
            }
            if (e.unparsed()) {
                keys_.emplace_back();
                continue;
            }
            // The snapshot holds the key of a path it has; the others are
            // made once here.
            const std::size_t i = keys_.size();
            keys_.push_back(scanned[i] ? std::string_view(scanned[i]->first)
                                       : std::string_view(owned_.emplace_back(e.local_path.key())));
            if (e.kind == EntryKind::Folder) {
                folder_by_key_.emplace(keys_.back(), &e);
                folders_by_key_[keys_.back()].push_back(&e);
            }
        }
        // Entries whose Drive item is out of reach; there are none in most trees.
        const bool any_out_of_reach = !remote.unseen_parent.empty() || !remote.held.empty();
        for (const Entry& e : entries) {
            if (!any_out_of_reach) break;
            if (e.unparsed()) continue;
            if (remote.in_unseen_folder(std::string(e.remote_id()))) {
                // Neither deleted in Drive nor anywhere this side can sync
                // it to: keep the local copy and decide nothing.
                held_.push_back(e.local_path);
                tell(notice(NoticeKind::UnseenInDrive, e.local_path));
                continue;
            }
            auto held = remote.held.find(std::string(e.remote_id()));
            if (held == remote.held.end()) continue;
            held_.push_back(e.local_path);
            if (!held->second.empty())
                tell(notice(NoticeKind::IgnoredInDrive, e.local_path, held->second));
        }
        has_unknown_ = local.has_unknown() || !held_.empty();
        for (const RelPath& loser : local.case_clashes) clash_losers_.insert(loser.str());
        for (const Notice& n : local.notices) tell(n);
    }

    Plan run() {
        file_pass();
        folder_pass();
        drive_only_pass();
        local_only_pass();
        sort_actions(plan_.actions);
        return std::move(plan_);
    }

private:
    const std::vector<Entry>& entries_;
    const local_scan::LocalSnapshot& local_;
    const RemoteTree& remote_;
    const ScannedEntries& scanned_;
    std::vector<std::string_view> keys_;  // key of each entry's local path
    std::vector<const RemoteNode*> nodes_;  // each entry's Drive node, or null
    std::size_t nodes_with_entry_ = 0;      // Drive nodes whose id some entry has
    // The first entry with each node's Drive id, by node position. Every
    // id looked up by is a node's, or a node's parent (which is a node or
    // the app folder).
    std::vector<const Entry*> entry_at_node_;
    // Every set and map below holds views of texts that outlive the planner
    // (the entries, their keys, the snapshot's and the tree's keys) or of
    // `owned_`.
    ViewMap<const Entry*> folder_by_key_;
    ViewMap<std::vector<const Entry*>> folders_by_key_;
    bool has_unknown_ = false;
    // Local paths of entries whose Drive item now has a name ignored here
    // (or lies below one): kept as they are, nothing decided at or below.
    std::vector<RelPath> held_;
    ViewSet clash_losers_;  // exact texts of the paths the scan left out as case clashes

    // Local items accounted for by an entry or a first-sync pairing, in no
    // particular order until the local-only pass sorts them.
    std::vector<const LocalItem*> matched_;
    ViewSet trashed_ids_;
    ViewSet deleted_file_keys_;  // keys of file entries given DeleteLocal
    ViewSet forgotten_folders_;
    ViewMap<RelPath> planned_;
    // Keys a Drive-only item may not take: every entry's key (built on first
    // use) and the keys given out in the Drive-only pass.
    ViewSet entry_keys_;
    bool entry_keys_built_ = false;
    ViewSet taken_;
    std::deque<std::string> owned_;  // keys made in this pass
    std::unordered_map<std::string, std::vector<const LocalItem*>> local_children_;
    bool local_children_built_ = false;
    Plan plan_;

    const LocalItem* local_at(const std::string& key) const {
        auto it = local_.items.find(key);
        return it == local_.items.end() ? nullptr : &it->second;
    }
    std::size_t node_position(const RemoteNode* node) const {
        return static_cast<std::size_t>(node - remote_.nodes.data());
    }
    // The entry of a Drive node, or null (also for no node).
    const Entry* entry_of(const RemoteNode* node) const {
        return node ? entry_at_node_[node_position(node)] : nullptr;
    }
    // The local item at the path of entry `i`.
    const LocalItem* scanned(size_t i) const { return scanned_[i] ? &scanned_[i]->second : nullptr; }
    // The snapshot's own copy of a key it holds.
    std::string_view stored_key(const std::string& key) const { return local_.items.find(key)->first; }

    bool held(const RelPath& p) const {
        return std::any_of(held_.begin(), held_.end(), [&](const RelPath& h) { return p.is_within(h); });
    }
    bool unknown(const RelPath& p) const { return has_unknown_ && (local_.is_unknown(p) || held(p)); }

    void tell(Notice n) { add_notice(plan_.notices, std::move(n)); }

    // A Drive file this device would refuse to download.
    bool too_large_in_drive(const RemoteNode& r) const {
        return r.item.size && *r.item.size > 0 && static_cast<std::uint64_t>(*r.item.size) > local_.max_file_bytes;
    }

    void add(Action a) { plan_.actions.push_back(std::move(a)); }
    void add(const Entry& e, ActionKind kind, const RelPath& path,
             std::optional<ConflictKind> conflict = std::nullopt) {
        add(action_from_entry(Action{path, {}, {}, false, conflict, kind}, e));
    }

    ParentAnswer parent_of(const std::optional<std::string_view>& parent_id) const {
        if (!parent_id) return Unresolved{};
        if (*parent_id == remote_.root_id) return TopLevel{};
        if (const Entry* e = entry_of(remote_.node(*parent_id))) {
            if (e->unparsed()) return Unresolved{};
            return e->local_path;
        }
        if (auto it = planned_.find(*parent_id); it != planned_.end()) return it->second;
        return Unresolved{};
    }

    static std::optional<RelPath> place(const ParentAnswer& parent, const std::string& name) {
        if (std::holds_alternative<Unresolved>(parent)) return std::nullopt;
        if (std::holds_alternative<TopLevel>(parent)) return RelPath::child_of(std::nullopt, name);
        return RelPath::child_of(std::get<RelPath>(parent), name);
    }

    // `p_key` is the key of `p`.
    void detect_moves(const Entry& e, const RelPath& p, std::string_view p_key, const RemoteNode& r) {
        // The Drive id of the local parent folder; none when no folder entry
        // is there (the local side then counts as moved).
        std::optional<std::string_view> local_parent_id;
        if (size_t slash = p_key.rfind('/'); slash == std::string::npos) {
            local_parent_id = remote_.root_id;
        } else if (auto it = folder_by_key_.find(p_key.substr(0, slash)); it != folder_by_key_.end()) {
            local_parent_id = it->second->remote_id();
        }
        bool local_moved = !(local_parent_id && *local_parent_id == e.base_parent_id() && p.file_name() == e.base_name());
        bool drive_moved = !(r.item.parent_id() && *r.item.parent_id() == e.base_parent_id() &&
                             r.item.name() == e.base_name());
        if (!local_moved && !drive_moved) return;
        std::optional<RelPath> target =
            place(parent_of(r.item.parent_id()), notes::paths::sanitize_name(r.item.name()));
        if (local_moved && drive_moved) {
            if (target && target->key() == p_key)
                add(e, ActionKind::Rebase, p);
            else
                add(e, ActionKind::MoveRemote, p, ConflictKind::RenameRename);
        } else if (local_moved) {
            add(e, ActionKind::MoveRemote, p);
        } else if (target && target->str() != p.str()) {
            add(e, ActionKind::MoveLocal, *target);
        }
    }

    // Step 1: every file entry against its local file and its Drive file.
    void file_pass() {
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.kind != EntryKind::File || e.unparsed()) continue;
            const LocalItem* l = scanned(i);
            // Unknown local state (a read error at or above it, or the entry's
            // own file hidden behind another of the same key): decide nothing.
            if (unknown(e.local_path) || clash_losers_.count(e.local_path.str())) {
                if (l) matched_.push_back(l);
                continue;
            }
            if (l && l->is_folder) l = nullptr;
            if (l) matched_.push_back(l);
            const RemoteNode* r = nodes_[i];
            if (!l) {
                if (!r || r->item.is_folder) {
                    add(e, ActionKind::Forget, e.local_path);
                } else if (drive_changed(e, *r)) {
                    add(e, ActionKind::Forget, r->path, ConflictKind::DeleteLocalEditRemote);
                } else {
                    add(e, ActionKind::TrashRemote, e.local_path);
                    trashed_ids_.insert(e.remote_id());
                    ++plan_.remote_deletions;
                }
                continue;
            }
            if (!r || r->item.is_folder) {
                if (l->too_large) {
                    // Never delete a note nobody could compare: let it go
                    // unsynced (it is local-only from now on).
                    tell(notice(NoticeKind::TooLargeHere, l->path));
                    add(e, ActionKind::Forget, l->path);
                } else if (!local_changed(e, *l)) {
                    add(e, ActionKind::DeleteLocal, l->path);
                    deleted_file_keys_.insert(keys_[i]);
                    ++plan_.local_deletions;
                } else {
                    add(e, ActionKind::Forget, l->path, ConflictKind::EditLocalDeleteRemote);
                }
                continue;
            }
            detect_moves(e, l->path, keys_[i], *r);
            bool remote_changed = drive_changed(e, *r);
            if (l->too_large) {
                tell(notice(NoticeKind::TooLargeHere, l->path));
                continue;
            }
            bool here_changed = local_changed(e, *l);
            const bool same_content = r->item.md5() && *r->item.md5() == l->md5;
            // Pulling or keeping a Drive version this device cannot
            // download would fail on every run: leave both sides as they are.
            if (remote_changed && !same_content && too_large_in_drive(*r)) {
                tell(notice(NoticeKind::TooLargeInDrive, l->path));
                continue;
            }
            if (here_changed && !remote_changed) {
                add(e, ActionKind::PushContent, l->path);
            } else if (!here_changed && remote_changed) {
                add(e, ActionKind::PullContent, l->path);
            } else if (here_changed && remote_changed) {
                if (same_content)
                    add(e, ActionKind::Rebase, l->path);
                else
                    add(e, ActionKind::ConflictCopy, l->path, ConflictKind::EditEdit);
            }
        }
    }

    void build_local_children() {
        if (local_children_built_) return;
        local_children_built_ = true;
        for (const auto& [key, item] : local_.items) {
            auto parent = item.path.parent();
            local_children_[parent ? parent->key() : std::string()].push_back(&item);
        }
    }

    // Every item the scan showed inside the local folder goes with it
    // deliberately, and nothing inside it is of unknown state.
    bool local_folder_check(const LocalItem& folder) {
        if (local_.has_unknown_within(folder.path)) return false;
        for (const RelPath& clash : local_.case_clashes)
            if (clash.is_within(folder.path)) return false;
        build_local_children();
        std::vector<std::string> stack{folder.path.key()};
        while (!stack.empty()) {
            std::string key = std::move(stack.back());
            stack.pop_back();
            auto it = local_children_.find(key);
            if (it == local_children_.end()) continue;
            for (const LocalItem* item : it->second) {
                std::string ikey = item->path.key();
                if (!item->is_folder) {
                    if (!deleted_file_keys_.count(ikey)) return false;
                    continue;
                }
                auto fit = folders_by_key_.find(ikey);
                if (fit == folders_by_key_.end()) return false;
                bool accounted = std::any_of(fit->second.begin(), fit->second.end(), [&](const Entry* e2) {
                    return !remote_.node(e2->remote_id()) && !forgotten_folders_.count(e2->uid());
                });
                if (!accounted) return false;
                stack.push_back(std::move(ikey));
            }
        }
        return true;
    }

    // Every Drive item below the folder goes with it deliberately, including
    // the ones the tree does not show (Google-native files and the like).
    bool drive_folder_check(const std::string& folder_id) const {
        if (remote_.has_hidden_below(folder_id)) return false;
        for (const RemoteNode* n : remote_.descendants(folder_id)) {
            if (!n->item.is_folder) {
                if (!trashed_ids_.count(n->item.id())) return false;
                continue;
            }
            const Entry* with_entry = entry_of(n);
            if (!with_entry) return false;
            const Entry& e2 = *with_entry;
            if (e2.unparsed()) return false;
            const LocalItem* l2 = local_at(e2.local_path.key());
            if ((l2 && l2->is_folder) || forgotten_folders_.count(e2.uid())) return false;
            if (unknown(e2.local_path)) return false;
        }
        return true;
    }

    // Step 2: folder entries, deepest first.
    void folder_pass() {
        std::vector<size_t> order;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].kind == EntryKind::Folder && !entries_[i].unparsed()) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return entries_[a].local_path.depth() > entries_[b].local_path.depth();
        });
        for (size_t i : order) {
            const Entry& f = entries_[i];
            const LocalItem* l = scanned(i);
            if (unknown(f.local_path) || clash_losers_.count(f.local_path.str())) {
                if (l) matched_.push_back(l);
                continue;
            }
            if (l && !l->is_folder) l = nullptr;
            if (l) matched_.push_back(l);
            const RemoteNode* r = nodes_[i];
            bool r_folder = r && r->item.is_folder;
            if (l && r_folder) {
                detect_moves(f, l->path, keys_[i], *r);
            } else if (l) {
                if (local_folder_check(*l)) {
                    add(f, ActionKind::DeleteLocal, f.local_path);
                } else {
                    forgotten_folders_.insert(f.uid());
                    add(f, ActionKind::Forget, f.local_path);
                }
            } else if (!r_folder) {
                add(f, ActionKind::Forget, f.local_path);
            } else if (!local_.has_unknown_within(f.local_path) && drive_folder_check(std::string(f.remote_id()))) {
                trashed_ids_.insert(f.remote_id());
                add(f, ActionKind::TrashRemote, f.local_path);
            } else {
                forgotten_folders_.insert(f.uid());
                add(f, ActionKind::Forget, f.local_path);
            }
        }
    }

    // The taken keys start as the keys of all entries (the matched local
    // items are among them) and grow with every target given out.
    bool is_taken(const std::string& key) {
        if (!entry_keys_built_) {
            entry_keys_built_ = true;
            entry_keys_.reserve(keys_.size());
            for (std::string_view k : keys_)
                if (!k.empty()) entry_keys_.insert(k);
        }
        return entry_keys_.count(key) || taken_.count(key);
    }

    bool free_at(const RelPath& p, const std::string& key) {
        return !is_taken(key) && !local_at(key) && !unknown(p);
    }

    // Step 3: Drive items without an entry.
    void drive_only_pass() {
        // Every node is some entry's: nothing to walk the tree for.
        if (nodes_with_entry_ == remote_.nodes.size()) return;

        struct Pending {
            size_t depth;
            std::string key;
            const RemoteNode* node;
        };
        std::vector<Pending> pending;
        for (const RemoteNode& node : remote_.nodes) {
            if (entry_of(&node)) continue;
            pending.push_back({node.path.depth(), node.path.key(), &node});
        }
        std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
            return std::forward_as_tuple(a.depth, a.key, a.node->item.id()) <
                   std::forward_as_tuple(b.depth, b.key, b.node->item.id());
        });

        for (const Pending& p : pending) {
            const RemoteNode& n = *p.node;
            ParentAnswer parent = parent_of(n.item.parent_id());
            std::string name = notes::paths::sanitize_name(n.item.name());
            std::optional<RelPath> target = place(parent, name);
            if (!target || unknown(*target)) continue;
            std::string tkey = target->key();
            const LocalItem* l = local_at(tkey);
            bool taken = is_taken(tkey);
            if (!taken && l && l->is_folder == n.item.is_folder) {
                matched_.push_back(l);
                taken_.insert(stored_key(tkey));
                Action a{l->path, std::nullopt, std::string(n.item.id()), n.item.is_folder, std::nullopt, ActionKind::Link};
                if (n.item.is_folder) {
                    planned_.insert_or_assign(n.item.id(), l->path);
                    add(std::move(a));
                } else if (l->too_large) {
                    tell(notice(NoticeKind::TooLargeHere, l->path));
                } else if (n.item.md5() && *n.item.md5() == l->md5) {
                    add(std::move(a));
                } else if (too_large_in_drive(n)) {
                    tell(notice(NoticeKind::TooLargeInDrive, l->path));
                } else {
                    a.kind = ActionKind::ConflictCopy;
                    a.conflict = ConflictKind::FirstSync;
                    add(std::move(a));
                }
                continue;
            }
            if (!n.item.is_folder && too_large_in_drive(n)) {
                tell(notice(NoticeKind::TooLargeInDrive, *target));
                continue;
            }
            if (taken || l) {
                for (unsigned k = 2;; ++k) {
                    RelPath candidate = *place(parent, numbered_name(name, k));
                    std::string ckey = candidate.key();
                    if (free_at(candidate, ckey)) {
                        target = std::move(candidate);
                        tkey = std::move(ckey);
                        break;
                    }
                }
            }
            taken_.insert(owned_.emplace_back(std::move(tkey)));
            planned_.insert_or_assign(n.item.id(), *target);
            add(Action{*target, std::nullopt, std::string(n.item.id()), n.item.is_folder, std::nullopt,
                       n.item.is_folder ? ActionKind::CreateLocalFolder : ActionKind::Download});
        }
    }

    // Step 4: local items without an entry.
    void local_only_pass() {
        std::sort(matched_.begin(), matched_.end());
        // Every scanned item is accounted for: nothing to walk the scan for.
        matched_.erase(std::unique(matched_.begin(), matched_.end()), matched_.end());
        if (matched_.size() == local_.items.size()) return;
        std::vector<std::tuple<size_t, std::string, const LocalItem*>> rest;
        for (const auto& [key, item] : local_.items)
            if (!std::binary_search(matched_.begin(), matched_.end(), &item)) rest.emplace_back(item.path.depth(), key, &item);
        std::sort(rest.begin(), rest.end());
        for (const auto& [depth, key, item] : rest) {
            // Below a folder renamed in Drive to an ignored name: an upload
            // would land in that folder, out of sight, and be made again on
            // every run.
            if (held(item->path)) continue;
            if (item->too_large) {
                tell(notice(NoticeKind::TooLargeHere, item->path));
                continue;
            }
            add(Action{item->path, std::nullopt, std::nullopt, item->is_folder, std::nullopt,
                       item->is_folder ? ActionKind::CreateRemoteFolder : ActionKind::Upload});
        }
    }
};

}  // namespace

ScannedEntries scanned_at(const std::vector<Entry>& entries, const local_scan::LocalSnapshot& local) {
    ScannedEntries out;
    out.reserve(entries.size());
    for (const Entry& e : entries) {
        auto it = local.items.find(e.local_path.key());
        out.push_back(it == local.items.end() ? nullptr : &*it);
    }
    return out;
}

Plan plan(const std::vector<Entry>& entries, const local_scan::LocalSnapshot& local, const RemoteTree& remote) {
    return plan(entries, local, remote, scanned_at(entries, local));
}

Plan plan(const std::vector<database::Entry>& entries, const local_scan::LocalSnapshot& local,
          const RemoteTree& remote) {
    return plan(database::planning_entries(entries), local, remote);
}

Plan plan(const std::vector<Entry>& entries, const local_scan::LocalSnapshot& local, const RemoteTree& remote,
          const ScannedEntries& scanned) {
    return Planner(entries, local, remote, scanned).run();
}

}  // namespace velmora::sync::planner
