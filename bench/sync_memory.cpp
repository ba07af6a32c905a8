// The sync engine's memory over whole runs, with the Drive emulator in a
// process of its own (velmora_drive_emulator, found through
// $VELM_DRIVE_EMULATOR or beside the build), so that only the engine's
// memory is in this process: the first upload of a notes folder, the run
// that reads the upload back from the change feed, a quiet run and a run
// after one edit, at 10,000 notes by default (sizes may be given on the
// command line: bench_sync_memory 10000 100000).
//
// The anchor is this process before the engine is built (libraries, the
// HTTP client, nothing synced): per run the table shows the peak resident
// size (VmHWM, reset before the run), the resident size once the run has
// returned, the same once the worker's release of free heap pages has run
// (utils::release_free_heap, as the worker calls it after every run), each
// as a difference over the anchor, and the heap that malloc still counts
// in use then.
// Target: at most 150 MB peak over the anchor at 100,000 notes, and the
// memory given back after the run (released+ within a few MB of the
// anchor).
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/sync_fixture.hpp"
#include "sync/database.hpp"
#include "sync/engine/engine.hpp"
#include "sync/google_drive/http_client.hpp"
#include "utils/heap.hpp"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetPeakMiB = 150.0;

// The emulator program, started with its output on a pipe; stopped with
// SIGTERM when this goes away.
class EmulatorProcess {
public:
    static std::unique_ptr<EmulatorProcess> start(const std::string& program) {
        int out[2];
        if (pipe(out) != 0) return nullptr;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args{const_cast<char*>(program.c_str()), const_cast<char*>("--access-token"), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return nullptr;
        }
        auto p = std::unique_ptr<EmulatorProcess>(new EmulatorProcess(pid));
        FILE* in = fdopen(out[0], "r");
        p->origin = read_line(in);
        p->token = read_line(in);
        std::fclose(in);
        if (p->origin.empty() || p->token.empty()) return nullptr;
        return p;
    }
    ~EmulatorProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    std::string origin;
    std::string token;

private:
    explicit EmulatorProcess(pid_t pid) : pid_(pid) {}
    static std::string read_line(FILE* in) {
        std::string line;
        for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line += static_cast<char>(c);
        return line;
    }
    pid_t pid_;
};

// Hands out the emulator's token; it outlives every run of the benchmark.
class FixedToken : public sync::google_drive::client::AccessTokenSource {
public:
    explicit FixedToken(std::string token) : token_(std::move(token)) {}
    sync::google_drive::client::DriveResult<std::string> access_token(bool) override { return token_; }

private:
    std::string token_;
};

std::string emulator_program() {
    if (const char* p = std::getenv("VELM_DRIVE_EMULATOR"); p && *p) return p;
#ifdef VELM_DRIVE_EMULATOR_PROGRAM
    return VELM_DRIVE_EMULATOR_PROGRAM;
#else
    return "velmora_drive_emulator";
#endif
}

// A "VmXXX:  N kB" line of /proc/self/status, in bytes.
double status_bytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) * 1024.0;
    return 0;
}

// Starts a new peak: VmHWM is the resident size from here on.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Sample {
    double peak = 0;    // VmHWM during the run
    double after = 0;   // VmRSS once it returned
    double released = 0;  // VmRSS after the release of free heap pages
    double release_ms = 0;
    double in_use = 0;  // malloc's bytes in use once it returned
    bool ok = false;
};

Sample measure_run(sync::engine::SyncEngine& engine) {
    reset_peak();
    Sample s;
    auto report = engine.sync(false);
    s.ok = report.ok() && report->failed == 0;
    if (!report.ok()) {
        std::ostringstream why;
        why << report.error();
        std::fprintf(stderr, "  sync failed: %s\n", why.str().c_str());
    }
    s.peak = status_bytes("VmHWM");
    s.after = status_bytes("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    utils::release_free_heap();
    s.release_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.released = status_bytes("VmRSS");
    const struct mallinfo2 heap = mallinfo2();
    s.in_use = static_cast<double>(heap.uordblks + heap.hblkhd);
    return s;
}

void print_row(std::size_t notes, const char* what, const Sample& s, double anchor) {
    const double peak = (s.peak - anchor) / kMiB;
    std::printf("%8zu  %-13s %9.1f %9.1f %9.1f %11.1f %9.1f %7.2fx %10.1f\n", notes, what, anchor / kMiB, peak,
                (s.after - anchor) / kMiB, (s.released - anchor) / kMiB, s.in_use / kMiB, peak / kTargetPeakMiB,
                s.release_ms);
}

std::unique_ptr<sync::engine::SyncEngine> make_engine(const fs::path& home, const fs::path& notes,
                                                     const EmulatorProcess& emu) {
    auto conn = sync::database::open(home / "sync.db");
    if (!conn) {
        std::fprintf(stderr, "cannot open sync.db: %s\n", conn.error().full().c_str());
        return nullptr;
    }
    sync::google_drive::client::DriveClient drive(
        std::make_shared<sync::google_drive::HttpClient>(sync::google_drive::HttpClient::Options{}), emu.origin,
        std::make_shared<FixedToken>(emu.token), sync::google_drive::client::RetryPolicy{});
    sync::engine::EngineSettings settings{notes, home / "trash", "bench", 5u << 20, config::Language::En};
    auto engine = std::make_unique<sync::engine::SyncEngine>(settings, std::move(*conn), std::move(drive),
                                                             std::make_shared<std::mutex>());
    if (!engine->check_notes_folder()) {
        std::fprintf(stderr, "notes folder check failed\n");
        return nullptr;
    }
    return engine;
}

bool bench_size(std::size_t notes) {
    const fs::path base = bench::sync_fixture_dir(notes);
    bench::ensure_sync_notes(base / "notes", notes);
    const fs::path home = base / "memory-device";
    fs::remove_all(home);
    fs::create_directories(home);

    auto emu = EmulatorProcess::start(emulator_program());
    if (!emu) {
        std::fprintf(stderr, "cannot start %s (set VELM_DRIVE_EMULATOR)\n", emulator_program().c_str());
        return false;
    }
    const double anchor = status_bytes("VmRSS");
    auto engine = make_engine(home, base / "notes", *emu);
    if (!engine) return false;

    bool ok = true;
    auto row = [&](const char* what) {
        const Sample s = measure_run(*engine);
        print_row(notes, what, s, anchor);
        ok = ok && s.ok;
    };
    row("first upload");
    row("feed catch-up");
    row("quiet run");
    const fs::path edited = base / "notes" / "area-0" / "folder-0" / "note-0.txt";
    std::string before;
    {
        std::ifstream in(edited, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(edited, std::ios::app) << "one more line\n";
    row("one edit");
    // The fixture as it was made, for the next run of the benchmark.
    std::ofstream(edited, std::ios::binary | std::ios::trunc) << before;
    engine.reset();
    fs::remove_all(home);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const auto sizes = bench::note_counts(argc, argv, {10000});
    if (!sizes) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::printf("%8s  %-13s %9s %9s %9s %11s %9s %8s %10s\n", "notes", "run", "anchor MB", "peak+ MB", "after+ MB",
                "released+ MB", "heap MB", "peak/150", "release ms");
    bool ok = true;
    for (std::size_t n : *sizes) ok = bench_size(n) && ok;
    std::printf("anchor: this process before the engine; peak+, after+ and released+ over it (MiB)\n");
    std::printf("targets: peak+ <= 150 MiB at 100,000 notes; released+ within a few MiB of the anchor\n");
    return ok ? 0 : 1;
}
