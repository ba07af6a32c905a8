// Small worlds for planner tests: last-synced entries, a local snapshot and
// Drive mirror rows, built by name, and a plan printed one line per action.
#pragma once

#include <string>
#include <vector>

#include "sync/planner/planner.hpp"

namespace velmora::sync::planner::testing {

inline notes::paths::RelPath P(std::string_view text) { return *notes::paths::RelPath::parse(text); }

// Content "v1" has the SHA-256 "sha-v1" and the MD5 "md5-v1".
inline std::string sha(std::string_view c) { return "sha-" + std::string(c); }
inline std::string md5(std::string_view c) { return "md5-" + std::string(c); }

struct World {
    std::vector<database::Entry> entries;
    local_scan::LocalSnapshot local;
    std::vector<database::RemoteItem> rows;

    // The size limit of every world: 5 MB.
    World() {
        rows.push_back(row("root", "Velmora", std::nullopt, true));
        local.max_file_bytes = 5'000'000;
    }

    static database::RemoteItem row(std::string id, std::string name, std::optional<std::string> parent,
                                    bool folder) {
        database::RemoteItem r;
        r.id = std::move(id);
        r.name = std::move(name);
        r.parent_id = std::move(parent);
        r.is_folder = folder;
        r.mime = folder ? "application/vnd.google-apps.folder" : "text/plain";
        return r;
    }

    // Last-synced base of a file: content `c` at Drive version `version`,
    // inside the Drive folder `parent` under the path's last component.
    World& entry_file(std::string uid, std::string_view path, std::string rid, std::string parent,
                      std::string_view c, std::int64_t version = 1) {
        database::Entry e = entry(std::move(uid), path, std::move(rid), std::move(parent));
        e.kind = database::EntryKind::File;
        e.base_sha256 = sha(c);
        e.base_md5 = md5(c);
        e.remote_version = version;
        entries.push_back(std::move(e));
        return *this;
    }
    World& entry_folder(std::string uid, std::string_view path, std::string rid, std::string parent) {
        database::Entry e = entry(std::move(uid), path, std::move(rid), std::move(parent));
        e.kind = database::EntryKind::Folder;
        entries.push_back(std::move(e));
        return *this;
    }
    static database::Entry entry(std::string uid, std::string_view path, std::string rid, std::string parent) {
        database::Entry e{.uid = std::move(uid),
                          .kind = database::EntryKind::File,
                          .local_path = P(path),
                          .remote_id = std::move(rid),
                          .base_parent_id = std::move(parent),
                          .base_name = std::string(P(path).file_name()),
                          .base_sha256 = std::nullopt,
                          .base_md5 = std::nullopt,
                          .base_size = std::nullopt,
                          .remote_version = std::nullopt,
                          .remote_modified = std::nullopt,
                          .last_synced_at = "2024-01-01T00:00:00Z",
                          .unparsed_path = std::nullopt};
        return e;
    }

    World& local_file(std::string_view path, std::string_view c) {
        put(local_scan::LocalItem{P(path), sha(c), md5(c), c.size(), false, false});
        return *this;
    }
    World& local_big(std::string_view path) {
        put(local_scan::LocalItem{P(path), "", "", 10'000'000, false, true});
        return *this;
    }
    World& local_folder(std::string_view path) {
        put(local_scan::LocalItem{P(path), "", "", 0, true, false});
        return *this;
    }
    World& unreadable(std::string_view path) {
        local.unreadable.push_back(P(path));
        return *this;
    }
    void put(local_scan::LocalItem item) {
        std::string key = item.path.key();
        local.items.insert_or_assign(std::move(key), std::move(item));
    }

    // Drive rows; a row with an id already present replaces it (the item
    // as Drive holds it now).
    World& drive_file(std::string id, std::string name, std::string parent, std::string_view c,
                      std::int64_t version = 1) {
        database::RemoteItem r = row(std::move(id), std::move(name), std::move(parent), false);
        r.md5 = md5(c);
        r.version = version;
        return drive(std::move(r));
    }
    // A Drive file of 10 MB, over the limit.
    World& drive_big(std::string id, std::string name, std::string parent, std::string_view c,
                     std::int64_t version = 1) {
        drive_file(std::move(id), std::move(name), std::move(parent), c, version);
        rows.back().size = 10'000'000;
        return *this;
    }
    World& drive_folder(std::string id, std::string name, std::string parent) {
        return drive(row(std::move(id), std::move(name), std::move(parent), true));
    }
    World& drive_doc(std::string id, std::string name, std::string parent) {
        database::RemoteItem r = row(std::move(id), std::move(name), std::move(parent), false);
        r.mime = "application/vnd.google-apps.document";
        return drive(std::move(r));
    }
    World& drive(database::RemoteItem r) {
        for (auto& old : rows)
            if (old.id == r.id) {
                old = std::move(r);
                return *this;
            }
        rows.push_back(std::move(r));
        return *this;
    }
    // The base name of the last entry (its name at the last sync).
    World& base(std::string name) {
        entries.back().base_name = std::move(name);
        return *this;
    }

    // The same file on both sides and in the base.
    World& synced_file(std::string uid, std::string_view path, std::string rid, std::string parent,
                       std::string_view c) {
        std::string name(P(path).file_name());
        entry_file(uid, path, rid, parent, c);
        local_file(path, c);
        return drive_file(rid, name, parent, c);
    }
    World& synced_folder(std::string uid, std::string_view path, std::string rid, std::string parent) {
        std::string name(P(path).file_name());
        entry_folder(uid, path, rid, parent);
        local_folder(path);
        return drive_folder(rid, name, parent);
    }

    // An entry whose stored path text could not be parsed.
    World& entry_unparsed(std::string uid, std::string rid, database::EntryKind kind) {
        database::Entry e = entry(std::move(uid), "_invalid_", std::move(rid), "root");
        e.kind = kind;
        e.unparsed_path = "bad\0path";
        entries.push_back(std::move(e));
        return *this;
    }

    Plan run() const { return plan(entries, local, RemoteTree::build(rows, "root")); }
};

// "Kind path uid rid[ dir][ !conflict]", "-" for a missing id.
inline std::string describe(const Action& a) {
    std::string s(name(a.kind));
    s += " " + a.path.str() + " " + a.uid.value_or("-") + " " + a.remote_id.value_or("-");
    if (a.is_folder) s += " dir";
    if (a.conflict) s += " !" + std::string(as_str(*a.conflict));
    return s;
}

// "kind path[ detail]" per notice.
inline std::vector<std::string> describe(const std::vector<Notice>& notices) {
    std::vector<std::string> out;
    for (const Notice& n : notices)
        out.push_back(notice_kind_text(n.kind) + (" " + n.path) + (n.detail.empty() ? "" : " " + n.detail));
    return out;
}

inline std::vector<std::string> describe(const Plan& p) {
    std::vector<std::string> out;
    for (const Action& a : p.actions) out.push_back(describe(a));
    return out;
}

}  // namespace velmora::sync::planner::testing
