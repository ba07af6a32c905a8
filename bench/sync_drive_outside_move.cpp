// A folder of 400 notes renamed outside the app (as in a file manager) in a
// synced notes folder of 10,000 notes (about 2 KB each, about 20 per
// folder), synced against the Drive emulator in this process, so the time
// is the engine's own work. Printed beside two anchors on the same data: a
// quiet run (nothing changed) and the scan of the notes folder.
// Targets: finding the move and running the sync under 1 s, one Drive
// request for the folder, no old folder left locally or in Drive.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "support/notes_fixture.hpp"
#include "support/temp_dir.hpp"
#include "sync/database.hpp"
#include "sync/database/local_cache.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/engine_steps.hpp"  // the tests' access to a run's steps
#include "sync/engine/external_moves.hpp"
#include "sync/google_drive/http_client.hpp"
#include "utils/hash.hpp"

using namespace velmora;
namespace fs = std::filesystem;
using sync::database::EntryKind;
using velmora::testing::DriveEmulator;

namespace {

// 500 folders of 20 notes make the 10,000 notes; the parent folders "Projects" and "area-N" come
// on top of the 500.
constexpr int kFolders = 500;       // 20 of them inside the folder that is renamed
constexpr int kNotesPerFolder = 20;
constexpr int kMovedFolders = 20;   // 20 x 20 = 400 notes renamed with "Projects"

// User plus system time of all threads of the process, the emulator's work here included, so it
// can exceed the wall time when threads run in parallel.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timed {
    double wall = 0, cpu = 0;
};

// Runs `fn` once and returns both times; results leave `fn` through its captures. The braces
// evaluate left to right, so the wall clock is read before the CPU clock at the end, just as it is
// started after it.
template <class F>
Timed timed(F&& fn) {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

// Ends the process without unwinding main, so the working folder stays on disk until the next
// start removes it. As it never returns, callers may use a result right after checking it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "failed: %s\n", what.c_str());
    std::exit(1);
}

// Builds an engine whose Drive client talks to the emulator's base URL. The database connection
// moves into the engine, so the rest of the benchmark reaches it through steps(engine).db(). The
// limit of 5u << 20 (5,242,880) is also what main gives its own scan, and the two should stay
// equal for the scan anchor to be comparable.
std::unique_ptr<sync::engine::SyncEngine> make_engine(DriveEmulator& emu, const fs::path& home) {
    auto conn = sync::database::open(home / "sync.db");
    if (!conn) fail(conn.error().full());
    sync::google_drive::client::DriveClient drive(
        std::make_shared<sync::google_drive::HttpClient>(sync::google_drive::HttpClient::Options{}), emu.base_url(),
        std::make_shared<velmora::testing::EmulatorTokens>(emu), sync::google_drive::client::RetryPolicy{});
    sync::engine::EngineSettings settings{home / "notes", home / "trash", "bench", 5u << 20, config::Language::En};
    return std::make_unique<sync::engine::SyncEngine>(settings, std::move(*conn), std::move(drive),
                                                      std::make_shared<std::mutex>());
}

// The folder names, "Projects/part-NN" first; the rest in areas of ten.
std::vector<std::string> folder_paths() {
    std::vector<std::string> out;
    for (int i = 0; i < kMovedFolders; ++i) out.push_back("Projects/part-" + std::to_string(i));
    // Integer division groups the rest: 20 to 29 go to area-2 and 490 to 499 to area-49, which
    // makes 48 areas.
    for (int i = kMovedFolders; i < kFolders; ++i)
        out.push_back("area-" + std::to_string(i / 10) + "/topic-" + std::to_string(i));
    return out;
}

// Drive and the notes folder hold the same notes, and sync.db the entries
// of a finished sync, as another device's upload followed by this one's
// download would leave them (made directly: the first upload is measured
// by its own benchmark).
void synced_world(DriveEmulator& emu, sync::engine::SyncEngine& engine, const fs::path& notes,
                  const std::string& root_id) {
    // The fixed seed gives the same note texts on every run, so timings of different runs compare.
    std::mt19937 rng(20261216);
    // The empty path stands for the app folder, so a top-level folder finds its parent id like any
    // other.
    std::map<std::string, std::string> folder_id{{"", root_id}};
    // Walks the path one prefix at a time and makes each missing folder in both the emulator and
    // the notes folder, then returns the Drive id of the last. "Projects/part-3" first gives
    // "Projects", then the whole path; later calls find "Projects" in the map and add only their
    // own part.
    auto folder = [&](const std::string& path) {
        std::string parent;
        for (std::size_t at = 0; at != std::string::npos;) {
            const std::size_t slash = path.find('/', at);
            const std::string here = path.substr(0, slash);
            if (!folder_id.count(here)) {
                // Cuts the parent and its slash off the prefix: with parent "Projects" (8
                // characters) the name starts at 9, which leaves "part-3".
                folder_id[here] = emu.add_folder(here.substr(parent.empty() ? 0 : parent.size() + 1), folder_id[parent]);
                fs::create_directories(notes / here);
            }
            parent = here;
            at = slash == std::string::npos ? slash : slash + 1;
        }
        return folder_id[path];
    };
    int n = 0;
    for (const auto& path : folder_paths()) {
        const std::string id = folder(path);
        // `n` runs on across the folders, so each note name is unique in the whole tree.
        for (int i = 0; i < kNotesPerFolder; ++i, ++n) {
            const std::string name = "note-" + std::to_string(n) + ".txt";
            const std::string text = bench::detail::make_text(rng, 1500 + rng() % 1000, n % 10 == 0);
            emu.add_file(name, id, text);
            // The same bytes go to Drive and to disk, so neither side looks changed. The temporary
            // stream closes at the end of this statement, which has the file written out before it
            // is read back for hashing below.
            std::ofstream(notes / path / name, std::ios::binary) << text;
        }
    }

    auto steps = sync::engine::steps(engine);
    auto& db = steps.db();
    // Loads the emulator's tree into the engine's database, from which the rows below are read
    // with the ids Drive gave them.
    auto refreshed = steps.refresh_remote(root_id);
    if (!refreshed) fail("refresh");
    auto rows = sync::database::all_remote_items(db);
    if (!rows) fail(rows.error().full());
    // Points into `rows`, which must therefore stay unmodified while the map is in use.
    std::unordered_map<std::string, const sync::database::RemoteItem*> by_id;
    for (const auto& r : *rows) by_id[r.id] = &r;
    // Seeded with the app folder as the empty path, which is where the recursion in `resolve`
    // ends.
    std::unordered_map<std::string, std::string> path_of{{root_id, ""}};
    // Rebuilds a path from parent ids and remembers it, so that notes in one folder resolve that
    // folder once. Each item's chain of parents has to lead to the app folder through `rows`: an
    // id missing there makes at() throw.
    std::function<std::string(const std::string&)> resolve = [&](const std::string& id) -> std::string {
        if (auto it = path_of.find(id); it != path_of.end()) return it->second;
        const auto* item = by_id.at(id);
        const std::string parent = resolve(*item->parent_id);
        return path_of[id] = parent.empty() ? item->name : parent + "/" + item->name;
    };
    // One transaction covers all the entries, so they take effect together at the commit after the
    // loop.
    auto tx = sync::database::Transaction::begin(db, sync::database::TxMode::Deferred);
    if (!tx) fail("begin");
    for (const auto& r : *rows) {
        if (r.id == root_id) continue;
        const std::string path = resolve(r.id);
        // Stays empty for a folder, which has no content to hash.
        std::optional<utils::Hashes> hashes;
        if (!r.is_folder) hashes = utils::hash_bytes(velmora::test::read_file(notes / path));
        auto entry = sync::engine::entry_from_item(sync::engine::new_uid(),
                                                   r.is_folder ? EntryKind::Folder : EntryKind::File,
                                                   *notes::paths::RelPath::parse(path), r, hashes);
        if (auto st = sync::database::upsert_entry(db, entry); !st) fail(st.error().full());
    }
    if (auto st = tx->commit(); !st) fail("commit");
}

// Counts requests by method and path, with file ids folded together so that calls on different
// files add up. The prefix is 16 characters long, so the size test asks for something after it:
// "PATCH /drive/v3/files/abc" counts as "PATCH /drive/v3/files/{id}".
std::map<std::string, int> requests_by_kind(const DriveEmulator& emu) {
    std::map<std::string, int> out;
    for (const auto& r : emu.requests()) {
        std::string kind = r.path;
        if (kind.rfind("/drive/v3/files/", 0) == 0 && kind.size() > 16) kind = "/drive/v3/files/{id}";
        ++out[r.method + " " + kind];
    }
    return out;
}

}  // namespace

int main() {
    const fs::path home = bench::bench_data_dir() / "outside-move";
    std::error_code ec;
    // Starting without a database or notes from an earlier run matters because the emulator is new
    // each time and knows none of their ids.
    fs::remove_all(home, ec);
    fs::create_directories(home / "notes");

    DriveEmulator emu;
    auto engine = make_engine(emu, home);
    auto first = engine->sync(false);  // the app folder, on an empty notes folder
    if (!first) fail("first run");
    // The first run stored the app folder's id here. The two tests tell a failed read from a value
    // that is not set.
    auto root = sync::database::get_meta(sync::engine::steps(*engine).db(), sync::database::kMetaRootFolderId);
    if (!root || !*root) fail("no app folder");
    synced_world(emu, *engine, home / "notes", **root);
    if (!engine->sync(false)) fail("warm-up run");  // fills the hash cache

    // Drops the requests of the setup, so that the count below holds the quiet run alone.
    emu.clear_requests();
    sync::engine::SyncReport quiet_report;
    const Timed quiet = timed([&] {
        auto r = engine->sync(false);
        if (!r) fail("quiet run");
        quiet_report = *r;
    });
    // Read before the planning pass, whose own requests would otherwise be counted too.
    const std::size_t quiet_requests = emu.requests().size();
    const Timed pass = timed([&] {
        if (!sync::engine::steps(*engine).make_plan(**root, false)) fail("planning pass");
    });

    const fs::path notes = home / "notes";
    // Kept from before the renames, to show at the end whether Drive still has the same folder or
    // a new one.
    const std::string folder_id = emu.find(**root, "Projects")->id;

    // Finding the move alone, on the scan and the entries of the next pass.
    fs::rename(notes / "Projects", notes / "Projects 1");
    // The cache is loaded outside the timed part, so `scan` measures the walk with known hashes at
    // hand.
    auto cache = sync::database::load_local_cache(sync::engine::steps(*engine).db());
    if (!cache) fail("cache");
    std::optional<sync::local_scan::LocalSnapshot> snapshot;
    const Timed scan = timed([&] { snapshot = *sync::local_scan::scan(notes, *cache, 5u << 20); });
    // No sync has run since the rename, so the entries still say "Projects/..." while the snapshot
    // says "Projects 1/...". That difference is what the search for moves works on.
    auto entries = sync::database::all_entries(sync::engine::steps(*engine).db());
    if (!entries) fail("entries");
    std::vector<sync::engine::PathRewrite> found;
    const Timed find = timed([&] { found = sync::engine::find_external_moves(*entries, *snapshot); });

    std::printf("%d notes in %d folders, %d of them renamed with one folder; %zu entries\n",
                kFolders * kNotesPerFolder, kFolders, kMovedFolders * kNotesPerFolder, entries->size());
    std::printf("%-34s %10s %10s %9s %7s\n", "", "wall ms", "cpu ms", "requests", "rounds");
    std::printf("%-34s %10.1f %10.1f %9zu %7u\n", "anchor: quiet run", quiet.wall * 1e3, quiet.cpu * 1e3,
                quiet_requests, static_cast<unsigned>(quiet_report.rounds));
    std::printf("%-34s %10.1f %10.1f\n", "anchor: one planning pass", pass.wall * 1e3, pass.cpu * 1e3);
    std::printf("%-34s %10.1f %10.1f\n", "anchor: scan of the notes folder", scan.wall * 1e3, scan.cpu * 1e3);
    std::printf("%-34s %10.1f %10.1f %9s   (%zu move(s) found, first: %s)\n", "finding the moves", find.wall * 1e3,
                find.cpu * 1e3, "-", found.size(),
                found.empty() ? "none" : (found[0].from.str() + " -> " + found[0].to.str()).c_str());

    // The same folder renamed three times in a row, one run after each.
    std::string now = "Projects 1";
    // Round 1 syncs the rename already made above, so it renames nothing itself and its old name
    // is "Projects". Round 2 goes from "Projects 1" to "Projects 2", and round 3 on to "Projects
    // 3".
    for (int round = 1; round <= 3; ++round) {
        const std::string before = round == 1 ? "Projects" : now;
        if (round > 1) {
            now = "Projects " + std::to_string(round);
            fs::rename(notes / before, notes / now);
        }
        emu.clear_requests();
        sync::engine::SyncReport report;
        const Timed run = timed([&] {
            auto r = engine->sync(false);
            if (!r) fail("run after the rename");
            report = *r;
        });
        const auto kinds = requests_by_kind(emu);
        // Every request whose method is not GET counts as a write; the kinds begin with the
        // method, so a prefix test is enough.
        int writes = 0;
        for (const auto& [kind, count] : kinds)
            if (kind.rfind("GET", 0) != 0) writes += count;
        // Looked up under the new name after the run; when nothing is found, the report below says
        // the id was not kept.
        const auto renamed = emu.find(**root, now);
        std::printf("%-34s %10.1f %10.1f %9zu %7u\n", ("run after rename " + std::to_string(round)).c_str(),
                    run.wall * 1e3, run.cpu * 1e3, emu.requests().size(), static_cast<unsigned>(report.rounds));
        for (const auto& [kind, count] : kinds) std::printf("    %5d  %s\n", count, kind.c_str());
        std::printf("    Drive writes: %d; folder kept its Drive id: %s; old folder left: local %s, Drive %s\n",
                    writes, renamed && renamed->id == folder_id ? "yes" : "no",
                    fs::exists(notes / before) ? "YES" : "no", emu.find(**root, before) ? "YES" : "no");
    }
    // The target is printed for the reader to compare: the exit status is 0 whatever the figures,
    // and 1 only when a step fails.
    std::printf("target: run under 1000 ms, 1 Drive write, no old folder left\n");
    return 0;
}
