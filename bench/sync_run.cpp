// Whole sync runs against the Drive emulator in this process: the first
// upload of a notes folder, the run after it (which reads the upload's own
// creations back from the change feed), a quiet run with nothing to do,
// a run after the edit of one note, and another edit and a quiet run
// while the folder watcher tells the engine what changed, for 1,000 and
// 10,000 notes by default (sizes may be given on the command line:
// bench_sync_run 1000 10000 100000). Notes are about 2 KB, about 20 to a
// folder.
//
// Printed per run: the requests by kind beside the least the Drive API
// needs (one create per note and per folder, the id batches, a constant
// few), wall time, and the CPU time of the thread that runs the engine per
// note (the emulator answers on threads of its own, so its work is not
// counted; the process total is shown beside it).
// Also printed: the commits of the engine's sync.db connection per note,
// and the pages it wrote to the log and read from the files per note.
// The first upload is made twice, each time by a new engine into an empty
// Drive: as it is timed here first, and then while the folder watcher
// tells the engine what changed ("first, watched"), as the program runs it.
// The watcher lets a run end after the pass that acted when nothing
// changed meanwhile; without it, the engine plans once more over a new
// scan of the whole folder to be sure.
// Targets: CPU time per note of the first upload at 100,000 notes at most
// 1.2x that at 1,000 (the ratio of each size to the smallest is printed at
// the end), requests at most 1.05x the lower bound, a quiet run one
// request.
//
// Before anything is timed, the process does what the program has done by
// the time of its first upload: it has computed a digest (which loads the
// digest library's tables) and made a sync run (here the run over an empty
// folder, which also counts the constant requests). The notes are read
// once before each first upload, so that it finds them in the page cache.
//
// With --first-upload only the first upload of each size runs: for
// profiling it alone, e.g. under valgrind --tool=callgrind
// --toggle-collect='velmora::sync::engine::SyncEngine::sync(bool)', which
// also counts the run over the empty folder.
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "notes/watcher.hpp"
#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "support/sync_fixture.hpp"
#include "sync/database.hpp"
#include "sync/engine/engine.hpp"
#include "sync/google_drive/http_client.hpp"
#include "utils/hash.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Changes per page of the change feed, as the client asks for them.
constexpr std::size_t kFeedPage = 1000;

// Commits of the engine's sync.db connection so far (its commit hook).
std::size_t g_commits = 0;

int count_commit(void*) {
    ++g_commits;
    return 0;
}

// The engine's connection, for its page counts.
sqlite3* g_db = nullptr;

// A page count of the engine's connection since the last call (reset as
// read).
std::size_t take_page_count(int what) {
    int current = 0, highest = 0;
    if (!g_db || sqlite3_db_status(g_db, what, &current, &highest, 1) != SQLITE_OK) return 0;
    return static_cast<std::size_t>(current);
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double process_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// The kind of one Drive request, as the table groups them.
std::string kind_of(const testing::LoggedRequest& r) {
    const std::string& p = r.path;
    if (p == "/drive/v3/files/generateIds") return "generateIds";
    if (r.method == "POST" && (p == "/drive/v3/files" || p == "/upload/drive/v3/files")) return "create";
    if (r.method == "PATCH" && p.rfind("/upload/", 0) == 0) return "update content";
    if (r.method == "PATCH") return "update metadata";
    if (p == "/drive/v3/changes") return "changes.list";
    if (p == "/drive/v3/changes/startPageToken") return "startPageToken";
    if (r.method == "GET" && p == "/drive/v3/files") return "files.list";
    if (r.method == "GET" && p.rfind("/drive/v3/files/", 0) == 0)
        return r.param("alt") == std::optional<std::string>("media") ? "download" : "files.get";
    if (p.rfind("/token", 0) == 0 || p.rfind("/o/oauth2", 0) == 0) return "oauth";
    return r.method + " " + p;
}

struct Measured {
    double wall = 0;
    double engine_cpu = 0;
    double process_cpu = 0;
    std::map<std::string, std::size_t> requests;
    std::size_t total = 0;
    std::size_t commits = 0;
    std::size_t pages_written = 0;
    std::size_t pages_read = 0;
    bool ok = false;
};

Measured run_once(sync::engine::SyncEngine& engine, testing::DriveEmulator& emu) {
    emu.clear_requests();
    Measured m;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_seconds();
    const double p0 = process_cpu_seconds();
    const std::size_t commits0 = g_commits;
    (void)take_page_count(SQLITE_DBSTATUS_CACHE_WRITE);
    (void)take_page_count(SQLITE_DBSTATUS_CACHE_MISS);
    auto report = engine.sync(false);
    m.commits = g_commits - commits0;
    m.pages_written = take_page_count(SQLITE_DBSTATUS_CACHE_WRITE);
    m.pages_read = take_page_count(SQLITE_DBSTATUS_CACHE_MISS);
    m.engine_cpu = thread_cpu_seconds() - c0;
    m.process_cpu = process_cpu_seconds() - p0;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.ok = report.ok() && report->failed == 0;
    if (!report.ok()) {
        std::ostringstream why;
        why << report.error();
        std::fprintf(stderr, "  sync failed: %s\n", why.str().c_str());
    }
    else if (report->failed) std::fprintf(stderr, "  %llu actions failed\n", (unsigned long long)report->failed);
    for (const auto& r : emu.requests()) {
        if (kind_of(r) == "oauth") continue;
        ++m.requests[kind_of(r)];
        ++m.total;
    }
    return m;
}

std::string kinds_text(const std::map<std::string, std::size_t>& kinds) {
    std::string out;
    for (const auto& [kind, n] : kinds) out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(n);
    return out;
}

void print_row(const char* what, std::size_t notes, const Measured& m, std::size_t lower_bound) {
    std::printf("%8zu  %-14s %8zu %8zu %6.3fx %9.2f %9.2f %9.2f %10.1f\n", notes, what, m.total, lower_bound,
                static_cast<double>(m.total) / static_cast<double>(lower_bound), m.wall, m.engine_cpu, m.process_cpu,
                m.engine_cpu * 1e6 / static_cast<double>(notes));
    std::printf("%8s  %-14s %s\n", "", "", kinds_text(m.requests).c_str());
    const auto per_note = [&](std::size_t n) { return static_cast<double>(n) / static_cast<double>(notes); };
    std::printf("%8s  %-14s sync.db commits %zu (%.2f per note), pages written %.2f and read %.2f per note\n", "",
                "", m.commits, per_note(m.commits), per_note(m.pages_written), per_note(m.pages_read));
}

std::unique_ptr<sync::engine::SyncEngine> make_engine(const fs::path& home, const fs::path& notes,
                                                 testing::DriveEmulator& emu) {
    auto conn = sync::database::open(home / "sync.db");
    if (!conn) {
        std::fprintf(stderr, "cannot open sync.db: %s\n", conn.error().full().c_str());
        return nullptr;
    }
    sync::google_drive::client::DriveClient drive(
        std::make_shared<sync::google_drive::HttpClient>(sync::google_drive::HttpClient::Options{}), emu.base_url(),
        std::make_shared<testing::EmulatorTokens>(emu), sync::google_drive::client::RetryPolicy{});
    sqlite3_commit_hook(conn->handle(), &count_commit, nullptr);  // stays with the connection the engine takes
    g_db = conn->handle();
    sync::engine::EngineSettings settings{notes, home / "trash", "bench", 5u << 20, config::Language::En};
    auto engine = std::make_unique<sync::engine::SyncEngine>(settings, std::move(*conn), std::move(drive),
                                                       std::make_shared<std::mutex>());
    if (auto checked = engine->check_notes_folder(); !checked) {
        std::fprintf(stderr, "notes folder check failed\n");
        return nullptr;
    }
    return engine;
}

// The requests of a first run over an empty notes folder: finding and
// making the app folder, the change-feed start and the listing.
std::size_t constant_requests(const fs::path& home) {
    fs::remove_all(home);
    fs::create_directories(home / "notes");
    testing::DriveEmulator emu;
    auto engine = make_engine(home, home / "notes", emu);
    if (!engine) return 0;
    auto m = run_once(*engine, emu);
    return m.ok ? m.total : 0;
}

// The first upload's engine CPU per note, by how it ran and note count,
// for the ratios printed at the end.
std::map<std::string, std::map<std::size_t, double>> g_first_upload_us;

// The first upload into an empty Drive by a new engine in `home`, while the
// folder watcher feeds it what changed in `notes`; nullopt when no watcher
// could start (the reason is printed).
std::optional<Measured> first_upload_watched(const fs::path& home, const fs::path& notes, std::size_t count) {
    fs::remove_all(home);
    fs::create_directories(home);
    testing::DriveEmulator emu;
    auto engine = make_engine(home, notes, emu);
    if (!engine) return Measured{};
    auto changes = std::make_shared<notes::ChangeFeed>();
    auto watcher = notes::watcher::NotesWatcher::start(notes, [](std::vector<notes::paths::RelPath>) {});
    if (!watcher.ok()) {
        std::printf("%8zu  %-14s watcher unavailable: %s\n", count, "first, watched", watcher.error().full().c_str());
        return std::nullopt;
    }
    watcher->feed(changes);
    engine->set_change_feed(changes);
    bench::read_into_page_cache(notes);
    return run_once(*engine, emu);
}

bool bench_size(std::size_t notes, std::size_t constant, bool first_upload_only) {
    const fs::path base = bench::sync_fixture_dir(notes);
    const bench::SyncLayout layout = bench::ensure_sync_notes(base / "notes", notes);
    const fs::path home = base / "device";
    fs::remove_all(home);
    fs::create_directories(home);

    testing::DriveEmulator emu;
    auto engine = make_engine(home, base / "notes", emu);
    if (!engine) return false;
    bench::read_into_page_cache(base / "notes");

    const std::size_t creates = layout.notes + layout.folders;
    const std::size_t batches = (creates + sync::engine::ID_BATCH - 1) / sync::engine::ID_BATCH;
    auto first = run_once(*engine, emu);
    print_row("first upload", notes, first, creates + batches + constant);
    if (first.ok) g_first_upload_us["first upload"][notes] = first.engine_cpu * 1e6 / static_cast<double>(notes);
    auto watched_first = first_upload_watched(base / "device-watched", base / "notes", notes);
    if (watched_first) {
        print_row("first, watched", notes, *watched_first, creates + batches + constant);
        if (watched_first->ok)
            g_first_upload_us["first, watched"][notes] = watched_first->engine_cpu * 1e6 / static_cast<double>(notes);
    }
    fs::remove_all(base / "device-watched");
    const bool firsts_ok = first.ok && (!watched_first || watched_first->ok);
    if (first_upload_only) return firsts_ok;
    // The next run reads the first run's own creations back from the
    // change feed, one page per PAGE_SIZE changes.
    const std::size_t pages = (creates + kFeedPage - 1) / kFeedPage;
    auto catch_up = run_once(*engine, emu);
    print_row("feed catch-up", notes, catch_up, pages);
    auto quiet = run_once(*engine, emu);
    print_row("quiet run", notes, quiet, 1);

    const fs::path edited = base / "notes" / "area-0" / "folder-0" / "note-0.txt";
    std::string before;
    {
        std::ifstream in(edited, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(edited, std::ios::app) << "one more line\n";
    // The change feed, the read of the note's Drive metadata that a push
    // makes to be sure Drive still holds the base, and the update.
    auto edit = run_once(*engine, emu);
    print_row("one edit", notes, edit, 3);
    // Another edit while the folder watcher counts changes for the engine:
    // the run ends after the pass that pushed it, with no second plan.
    bool watched_ok = true;
    auto changes = std::make_shared<notes::ChangeFeed>();
    auto watcher = notes::watcher::NotesWatcher::start(base / "notes", [](std::vector<notes::paths::RelPath>) {});
    if (watcher.ok()) {
        watcher->feed(changes);
        engine->set_change_feed(changes);
        std::ofstream(edited, std::ios::app) << "and one more\n";
        auto watched = run_once(*engine, emu);
        print_row("edit, watched", notes, watched, 3);
        // Nothing changed since that run's scan: the engine plans from it.
        auto quiet_watched = run_once(*engine, emu);
        print_row("quiet, watched", notes, quiet_watched, 1);
        // One more edit, now that a scan is kept: only the note's folder
        // is listed again.
        std::ofstream(edited, std::ios::app) << "and another\n";
        auto rescanned = run_once(*engine, emu);
        print_row("edit, rescan", notes, rescanned, 3);
        watched_ok = watched.ok && quiet_watched.ok && rescanned.ok;
        engine->set_change_feed(nullptr);
    } else {
        std::printf("%8zu  %-14s watcher unavailable: %s\n", notes, "edit, watched", watcher.error().full().c_str());
    }
    // The fixture as it was made, for the next run of the benchmark.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << before;
    return firsts_ok && catch_up.ok && quiet.ok && edit.ok && watched_ok;
}

// Each size's first-upload CPU per note against the smallest size's.
void print_first_upload_ratios() {
    for (const auto& [run, by_size] : g_first_upload_us) {
        if (by_size.size() < 2) continue;
        const auto& [smallest, base_us] = *by_size.begin();
        for (const auto& [notes, us] : by_size) {
            if (notes == smallest) continue;
            std::printf("%s engine us/note, %zu vs %zu notes: %.1f / %.1f = %.2fx\n", run.c_str(), notes, smallest,
                        us, base_us, us / base_us);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool first_upload_only = argc > 1 && std::string_view(argv[1]) == "--first-upload";
    if (first_upload_only) {
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    const auto sizes = bench::note_counts(argc, argv, {1000, 10000});
    if (!sizes) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as soon as it is measured
    // The program loads the digest library's tables at start, beside the
    // window's creation; here the first timed run would pay for it.
    (void)utils::sha256_hex({});

    const std::size_t constant = constant_requests(bench::bench_data_dir() / "sync-run-empty" / "device");
    if (constant == 0) {
        std::fprintf(stderr, "the run over an empty folder failed\n");
        return 1;
    }
    std::printf("constant requests of a first run (empty folder): %zu\n", constant);
    std::printf("%8s  %-14s %8s %8s %7s %9s %9s %9s %10s\n", "notes", "run", "requests", "bound", "ratio", "wall s",
                "engine s", "process s", "us/note");
    bool ok = true;
    for (std::size_t n : *sizes) ok = bench_size(n, constant, first_upload_only) && ok;
    print_first_upload_ratios();
    std::printf("targets: first upload engine us/note at 100,000 <= 1.2x at 1,000; requests <= 1.05x bound; "
                "quiet run 1 request\n");
    return ok ? 0 : 1;
}
