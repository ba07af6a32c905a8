// The warm scan of the notes folder (every digest in the hash cache, the
// folder in the page cache) against `find -printf '%s %T@ %p\n'`, which
// lists the same tree with each file's size and time. Sizes (notes) may be
// given on the command line: bench_local_scan 10000 100000 (default
// 10000); notes are about 2 KB. Target: at most 1.2x find.
#include <sys/resource.h>

#include <algorithm>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

    // The scan and find take turns, so that a change in the machine's load
    // falls on both alike: wall times are medians, the ratio the median of
    // the ratios of each pair; CPU times are means over the same runs,
    // which a busy machine disturbs less. The scan reads file metadata on
    // several threads, so its CPU time is that of all its threads.
    const int runs = 9;
    std::size_t items = 0;
    int status = 0;
    const auto scan_once = [&] {
        auto snap = sync::local_scan::scan(f.root, cache, kLimit);
        items = snap ? snap->items.size() : 0;
    };
    const auto find_once = [&] { status = bench::run_quietly({"find", f.root.string(), "-printf", "%s %T@ %p\n"}); };
    scan_once();
    find_once();
    std::vector<double> ours, find, ratios;
    double ours_cpu = 0, find_cpu = 0;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = cpu_seconds(RUSAGE_SELF);
        ours.push_back(bench::seconds_of(scan_once));
        ours_cpu += cpu_seconds(RUSAGE_SELF) - cpu0;
        const double child0 = cpu_seconds(RUSAGE_CHILDREN);
        find.push_back(bench::seconds_of(find_once));
        find_cpu += cpu_seconds(RUSAGE_CHILDREN) - child0;
        ratios.push_back(ours.back() / find.back());
    }
    if (status != 0) std::printf("  find exited with %d\n", status);
    const double ours_median = median(ours);
    std::printf("%zu notes, %zu folders: warm scan %.1f ms (%.2f us per note, %zu items), find %.1f ms, "
                "ratio %.2fx (median of %d pairs; pairs from %.2fx to %.2fx)\n",
                f.notes, f.folders, ours_median * 1e3, ours_median * 1e6 / static_cast<double>(f.notes), items,
                median(find) * 1e3, median(ratios), runs, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  CPU per scan: warm scan %.1f ms, find %.1f ms, ratio %.2fx\n", ours_cpu / runs * 1e3,
                find_cpu / runs * 1e3, ours_cpu / find_cpu);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::atol(argv[i])));
    if (sizes.empty()) sizes.push_back(10000);
    for (std::size_t n : sizes) bench_size(n);
    return 0;
}
