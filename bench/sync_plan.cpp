// Scan and plan of an unchanged notes folder (warm hash cache, every note
// already synced) for 1,000, 10,000 and 100,000 notes, against `find`
// stat-ing the same tree. Targets: the warm scan at most twice the find
// walk, planning well under the scan, and both growing linearly.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/notes_fixture.hpp"
#include "sync/local_scan.hpp"
#include "sync/planner/planner.hpp"

using namespace velmora;
using sync::database::Entry;
using sync::database::EntryKind;
using sync::database::RemoteItem;

namespace {

// The median time of `runs` calls of `make` (after one warm-up); results
// are kept until all runs are done, so freeing them is not timed.
template <class F>
double median_kept(int runs, F make, decltype(make())& last) {
    // Each result stays in this vector until the function returns, so neither the cost of
    // destroying one nor its freed memory falls into a later timing.
    std::vector<decltype(make())> kept;
    // One slot more than the runs, for the warm-up result. Without the reserve, a growing vector
    // would move earlier results inside a timed push_back.
    kept.reserve(static_cast<size_t>(runs) + 1);
    kept.push_back(make());
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        kept.push_back(make());
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // The caller gets the last run's result by move; the others are destroyed on return, after the
    // last clock reading.
    last = std::move(kept.back());
    std::sort(t.begin(), t.end());
    // With 5 runs this is t[2], the middle value; an even count would give the upper of the two
    // middle ones. There must be at least one run, or the index reads past an empty vector.
    return t[t.size() / 2];
}

// The last-synced base and the Drive mirror of a snapshot, as after a
// complete sync: one entry and one Drive item per note and folder.
void synced_world(const sync::local_scan::LocalSnapshot& snap, std::vector<Entry>& entries,
                  std::vector<RemoteItem>& rows) {
    // These pointers refer into snap.items, so the snapshot must stay unchanged while they are
    // used.
    std::vector<const sync::local_scan::LocalItem*> items;
    for (const auto& [key, item] : snap.items) items.push_back(&item);
    // Parents must come before their children, because the loop below looks up a parent's id that
    // an earlier turn has stored. Order within one depth doesn't matter.
    std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->path.depth() < b->path.depth(); });
    std::unordered_map<std::string, std::string> id_of;  // key -> Drive id
    RemoteItem root;
    root.id = "root";
    root.name = "Velmora";
    root.is_folder = true;
    root.mime = "application/vnd.google-apps.folder";
    rows.push_back(root);
    size_t n = 0;
    for (const auto* item : items) {
        std::string id = "id" + std::to_string(n++);
        auto parent = item->path.parent();
        // An item without a parent path hangs under the root row. For a folder "a" holding
        // "b.txt", "a" gets id0 with parent "root", and the note gets id1 with parent id0. at()
        // throws if the parent folder is not in the snapshot.
        std::string parent_id = parent ? id_of.at(parent->key()) : "root";
        id_of[item->path.key()] = id;
        RemoteItem r;
        r.id = id;
        r.name = std::string(item->path.file_name());
        r.parent_id = parent_id;
        r.is_folder = item->is_folder;
        r.mime = item->is_folder ? "application/vnd.google-apps.folder" : "text/plain";
        // Folders keep md5 unset, and the entry below copies that same state into base_md5.
        if (!item->is_folder) r.md5 = item->md5;
        r.version = 1;
        rows.push_back(r);
        // Id, parent, name, md5 and version repeat the row just pushed, and path, hash and size
        // come from the snapshot. Base, Drive and disk therefore agree, which is what lets the
        // plan come out empty.
        Entry e{.uid = "u" + id,
                .kind = item->is_folder ? EntryKind::Folder : EntryKind::File,
                .local_path = item->path,
                .remote_id = id,
                .base_parent_id = parent_id,
                .base_name = r.name,
                .base_sha256 = item->is_folder ? std::nullopt : std::optional(item->sha256.str()),
                .base_md5 = r.md5,
                .base_size = static_cast<std::int64_t>(item->size),
                .remote_version = 1,
                .remote_modified = std::nullopt,
                .last_synced_at = "2024-01-01T00:00:00Z",
                .unparsed_path = std::nullopt};
        entries.push_back(std::move(e));
    }
}

}  // namespace

// For each size, an untimed scan supplies the hash cache and the synced world; then find, scan,
// tree build and plan are timed in turn, the plan working on the snapshot and tree that the
// earlier timings left behind.
int main() {
    const int runs = 5;
    std::printf("%8s %10s %10s %8s %10s %10s %12s %8s\n", "notes", "find ms", "scan ms", "scan/find", "tree ms",
                "plan ms", "scan us/note", "actions");
    for (std::size_t notes : {1000u, 10000u, 100000u}) {
        bench::NotesFixtureOptions o;
        o.notes = notes;
        // An average of 400 bytes a note, so 1,000 notes aim at 400,000 bytes and the bytes grow
        // in step with the count.
        o.target_bytes = notes * 400;
        o.rare_hits = 0;
        auto f = bench::ensure_notes_fixture(bench::bench_data_dir() / ("sync-" + std::to_string(notes)), o);

        const std::uint64_t limit = 5ull << 20;
        // Scanned with an empty cache; its rows fill the cache that makes the timed scans warm.
        auto first = sync::local_scan::scan(f.root, {}, limit);
        if (!first.ok()) {
            std::fprintf(stderr, "scan failed: %s\n", first.error().full().c_str());
            return 1;
        }
        sync::local_scan::HashCache cache;
        for (const auto& [path, hash] : sync::local_scan::cache_rows(*first)) cache.emplace(path, hash);
        std::vector<Entry> entries;
        std::vector<RemoteItem> rows;
        synced_world(*first, entries, rows);

        // Overwritten by each call, so the check below sees the status of the last find.
        int find_status = 0;
        double find = bench::median_seconds(runs, [&] {
            find_status = bench::run_quietly({"find", f.root.string(), "-printf", "%s %T@ %p\n"});
        });
        if (find_status != 0) {
            std::fprintf(stderr, "find failed (status %d)\n", find_status);
            return 1;
        }
        sync::local_scan::LocalSnapshot snap;
        double scan = median_kept(runs, [&] { return std::move(sync::local_scan::scan(f.root, cache, limit)).value(); }, snap);
        sync::planner::RemoteTree tree;
        // The root id must match the root row that synced_world put into rows.
        double build = median_kept(runs, [&] { return sync::planner::RemoteTree::build(rows, "root"); }, tree);
        sync::planner::Plan plan;
        double planning = median_kept(runs, [&] { return sync::planner::plan(entries, snap, tree); }, plan);

        // Times are held in seconds: a scan of 0.05 s over 10,000 notes prints as 50 ms and 5 us
        // per note.
        std::printf("%8zu %10.2f %10.2f %7.2fx %10.2f %10.2f %12.2f %8zu\n", f.notes, find * 1e3, scan * 1e3, scan / find,
                    build * 1e3, planning * 1e3, scan * 1e6 / static_cast<double>(f.notes), plan.actions.size());
        // Checks that the timings measured the intended case: nothing to do, and one cached hash
        // per note. A mismatch is printed and the benchmark goes on.
        if (!plan.actions.empty() || sync::local_scan::cache_rows(snap).size() != f.notes)
            std::printf("  unexpected: %zu actions, %zu cached files for %zu notes\n", plan.actions.size(),
                        sync::local_scan::cache_rows(snap).size(), f.notes);
    }
    std::printf("target: scan/find <= 2.00x, plan well under scan, linear growth\n");
    return 0;
}
