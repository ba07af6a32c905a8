// The warm scan of the notes folder (every digest in the hash cache, the
// folder in the page cache) against `find -printf '%s %T@ %p\n'`, which
// lists the same tree with each file's size and time. Sizes (notes) may be
// given on the command line: bench_local_scan 10000 100000 (default
// 10000); notes are about 2 KB. Target: at most 1.2x find.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/notes_fixture.hpp"
#include "sync/local_scan.hpp"

using namespace velmora;

namespace {

// User and system time of this process (`who` RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN), in seconds.
double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

void bench_size(std::size_t notes) {
    bench::NotesFixtureOptions o;
    o.notes = notes;
    o.target_bytes = static_cast<std::uint64_t>(notes) * 2048;
    const auto dir = bench::bench_data_dir() / ("scan-" + std::to_string(notes));
    std::printf("preparing %zu notes in %s ...\n", notes, dir.c_str());
    const bench::NotesFixture f = bench::ensure_notes_fixture(dir, o);

    constexpr std::uint64_t kLimit = std::uint64_t{5} << 20;
    auto cold = sync::local_scan::scan(f.root, {}, kLimit);
    if (!cold) {
        std::fprintf(stderr, "scan failed: %s\n", cold.error().full().c_str());
        std::exit(1);
    }
    sync::local_scan::HashCache cache;
    for (const auto& [path, hash] : sync::local_scan::cache_rows(*cold)) cache.emplace(path, hash);

    // Wall times are medians; CPU times are means over the same runs (and
    // the warm-up), which a busy machine disturbs less.
    const int runs = 9;
    std::size_t items = 0;
    const double ours_cpu0 = cpu_seconds(RUSAGE_SELF);
    const double ours = bench::median_seconds(runs, [&] {
        auto snap = sync::local_scan::scan(f.root, cache, kLimit);
        items = snap ? snap->items.size() : 0;
    });
    const double ours_cpu = (cpu_seconds(RUSAGE_SELF) - ours_cpu0) / (runs + 1);
    int status = 0;
    const double find_cpu0 = cpu_seconds(RUSAGE_CHILDREN);
    const double find = bench::median_seconds(
        runs, [&] { status = bench::run_quietly({"find", f.root.string(), "-printf", "%s %T@ %p\n"}); });
    const double find_cpu = (cpu_seconds(RUSAGE_CHILDREN) - find_cpu0) / (runs + 1);
    if (status != 0) std::printf("  find exited with %d\n", status);
    std::printf("%zu notes, %zu folders: warm scan %.1f ms (%.2f us per note, %zu items), find %.1f ms, "
                "ratio %.2fx\n",
                f.notes, f.folders, ours * 1e3, ours * 1e6 / static_cast<double>(f.notes), items, find * 1e3,
                ours / find);
    std::printf("  CPU per scan: warm scan %.1f ms, find %.1f ms, ratio %.2fx\n", ours_cpu * 1e3, find_cpu * 1e3,
                ours_cpu / find_cpu);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::atol(argv[i])));
    if (sizes.empty()) sizes.push_back(10000);
    for (std::size_t n : sizes) bench_size(n);
    return 0;
}
