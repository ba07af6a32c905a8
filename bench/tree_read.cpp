// The note-tree read against `find` listing the same notes folder.
// Target: the tree read takes at most twice as long as find.
#include <cstdio>

#include "notes/tree.hpp"
#include "support/notes_fixture.hpp"

namespace {

// Counts each node once and adds its descendants by recursion: one node with two childless
// children gives 1 + 2 = 3, and an empty list gives 0.
std::size_t count_nodes(const std::vector<velmora::notes::manager::TreeNode>& nodes) {
    std::size_t n = nodes.size();
    for (const auto& node : nodes) n += count_nodes(node.children);
    return n;
}

}  // namespace

int main() {
    using namespace velmora;
    std::printf("preparing notes folder in %s ...\n", bench::bench_data_dir().c_str());
    // Done before any timing, so preparing the folder counts in neither median.
    const bench::NotesFixture f = bench::ensure_notes_fixture(bench::bench_data_dir());
    std::printf("notes folder: %zu notes, %zu folders, %.1f MB\n", f.notes, f.folders,
                static_cast<double>(f.bytes) / (1024.0 * 1024.0));

    std::size_t nodes = 0;
    const int runs = 9;
    // The counting walk runs inside the timed call, so its cost is part of the tree figure.
    const double tree = bench::median_seconds(runs, [&] { nodes = count_nodes(notes::manager::build_tree(f.root)); });
    int find_status = 0;
    const double find = bench::median_seconds(runs, [&] { find_status = bench::run_quietly({"find", f.root.string()}); });
    // Without a successful listing the ratio would have no valid anchor, so stop before computing
    // it.
    if (find_status != 0) {
        std::fprintf(stderr, "find failed (status %d)\n", find_status);
        return 1;
    }
    const double ratio = tree / find;
    std::printf("%-28s %10s %10s\n", "", "median ms", "entries");
    std::printf("%-28s %10.2f %10zu\n", "build_tree", tree * 1000.0, nodes);
    std::printf("%-28s %10.2f %10s\n", "find <notes folder>", find * 1000.0, "-");
    // Exactly 2.0 still passes; 30 ms against 20 ms prints 1.50x and OK. A miss changes only the
    // printed word, as the exit status stays 0.
    std::printf("ratio tree/find: %.2fx (target <= 2.00x) %s\n", ratio, ratio <= 2.0 ? "OK" : "SLOWER THAN TARGET");
    return 0;
}
