// The folder search for a rare term against `grep -rFic` and ripgrep's
// `rg -i -F -c` on the same generated notes folder, case ignored in all.
// Target: at most half of GNU grep's time and 1.5 times ripgrep's.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <string_view>

#include "notes/search.hpp"
#include "notes/search_walk.hpp"
#include "support/notes_fixture.hpp"

namespace {

// A thread that asks to wake every 2 ms, as the window's frame loop
// would, and keeps how late each wake-up comes: the search must leave
// the window's thread room to run.
class WakeProbe {
public:
    WakeProbe() : thread_([this](std::stop_token stop) { run(stop); }) {}

    // The 99th percentile and the worst lateness since the last call, in ms.
    std::pair<double, double> take() {
        std::vector<double> late;
        {
            std::lock_guard lock(mu_);
            late.swap(late_);
        }
        if (late.empty()) return {0.0, 0.0};
        std::sort(late.begin(), late.end());
        return {late[late.size() * 99 / 100], late.back()};
    }

private:
    void run(const std::stop_token& stop) {
        using namespace std::chrono;
        constexpr auto kPeriod = milliseconds(2);
        while (!stop.stop_requested()) {
            const auto asked = steady_clock::now() + kPeriod;
            std::this_thread::sleep_until(asked);
            const double late = duration<double, std::milli>(steady_clock::now() - asked).count();
            std::lock_guard lock(mu_);
            late_.push_back(late);
        }
    }

    std::mutex mu_;
    std::vector<double> late_;
    std::jthread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    namespace search = notes::search;
    std::printf("preparing notes folder in %s ...\n", bench::bench_data_dir().c_str());
    const bench::NotesFixture f = bench::ensure_notes_fixture(bench::bench_data_dir());
    std::printf("notes folder: %zu notes, %zu folders, %.1f MB, term \"%s\" planted in %zu notes\n", f.notes,
                f.folders, static_cast<double>(f.bytes) / (1024.0 * 1024.0), f.rare_term.c_str(), f.rare_hits);

    // The same work as the "search" thread, driven from this thread, so
    // that the timing holds the search alone.
    std::size_t hits = 0, files = 0;
    auto search_once = [&](std::size_t readers) {
        auto [tx, rx] = utils::channel<search::SearchEvent>();
        std::atomic<bool> cancel{false};
        search::run_search(1, search::SearchScope{search::SearchScope::Folder{f.root, {}}}, f.rare_term, true, tx,
                           [] {}, cancel, readers);
        hits = files = 0;
        while (auto ev = rx.try_recv()) {
            if (auto* h = std::get_if<search::SearchEvent::Hits>(&ev->value)) hits += h->hits.size();
            if (auto* d = std::get_if<search::SearchEvent::Done>(&ev->value)) files = d->files;
        }
    };
    const int runs = 7;
    std::size_t pool = search::default_search_readers();
    // "--only N": this search alone with N readers, many times (for a
    // profiler), without the anchors.
    if (argc == 3 && std::string_view(argv[1]) == "--only") {
        pool = static_cast<std::size_t>(std::atoi(argv[2]));
        const double t = bench::median_seconds(31, [&] { search_once(pool); });
        std::printf("folder search, %zu readers: %.2f ms, %zu hits, %zu files\n", pool, t * 1000.0, hits, files);
        return 0;
    }
    std::atomic<bool> no_cancel{false};
    // "--walk N": the listing of the files alone on N threads.
    if (argc == 3 && std::string_view(argv[1]) == "--walk") {
        const std::size_t threads = static_cast<std::size_t>(std::atoi(argv[2]));
        const double t = bench::median_seconds(31, [&] { (void)search::list_search_files(f.root, no_cancel, threads); });
        std::printf("listing the files, %zu threads: %.2f ms\n", threads, t * 1000.0);
        return 0;
    }
    const double walk = bench::median_seconds(runs, [&] { (void)search::list_search_files(f.root, no_cancel, pool); });
    const double one_reader = bench::median_seconds(runs, [&] { search_once(1); });
    WakeProbe probe;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [idle_p99, idle_worst] = probe.take();
    const double ours = bench::median_seconds(runs, [&] { search_once(pool); });
    const auto [busy_p99, busy_worst] = probe.take();
    int grep_status = 0;
    const double grep = bench::median_seconds(
        runs, [&] { grep_status = bench::run_quietly({"grep", "-rFic", f.rare_term, f.root.string()}); });
    if (grep_status != 0) {
        std::fprintf(stderr, "grep failed (status %d)\n", grep_status);
        return 1;
    }
    // ripgrep is optional: not every machine has it.
    int rg_status = 0;
    const double rg = bench::median_seconds(
        runs, [&] { rg_status = bench::run_quietly({"rg", "-i", "-F", "-c", f.rare_term, f.root.string()}); });
    const bool have_rg = rg_status == 0;
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::printf("%-34s %10s %10s %10s\n", "", "median ms", "hits", "files");
    std::printf("%-34s %10.2f %10zu %10zu\n", "folder search, 1 reader", one_reader * 1000.0, hits, files);
    std::printf("folder search, %zu readers %*s %10.2f %10zu %10zu\n", pool, 15, "", ours * 1000.0, hits, files);
    std::printf("listing the files alone, %zu threads %*s %10.2f %10s %10s\n", pool, 6, "", walk * 1000.0, "-", "-");
    std::printf("%-34s %10.2f %10s %10s\n", "grep -rFic", grep * 1000.0, "-", "-");
    if (have_rg) std::printf("%-34s %10.2f %10s %10s\n", "rg -i -F -c", rg * 1000.0, "-", "-");
    else std::printf("%-34s %10s\n", "rg -i -F -c", "(not installed)");
    std::printf("  grep locale: %s\n", lang && *lang ? lang : "C (unset)");
    std::printf("  a thread waking every 2 ms, lateness p99 / worst: %.2f / %.2f ms idle, %.2f / %.2f ms during "
                "the %zu-reader searches\n",
                idle_p99, idle_worst, busy_p99, busy_worst, pool);
    const double vs_grep = ours / grep;
    std::printf("ratio search/grep: %.2fx (target <= 0.50x) %s\n", vs_grep, vs_grep <= 0.5 ? "OK" : "SLOWER THAN TARGET");
    if (have_rg) {
        const double vs_rg = ours / rg;
        std::printf("ratio search/rg:   %.2fx (target <= 1.50x) %s\n", vs_rg, vs_rg <= 1.5 ? "OK" : "SLOWER THAN TARGET");
    }
    return 0;
}
