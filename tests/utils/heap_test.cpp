#include "utils/heap.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::utils {
namespace {

// The resident size of this process, in bytes (unused where the test
// skips, under AddressSanitizer).
[[maybe_unused]] double resident_bytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
    return 0;
}

// The system's setting for transparent huge pages: "always", "madvise" or
// "never"; empty where it cannot be read.
[[maybe_unused]] std::string huge_page_mode() {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(in, line);
    const auto open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return line.substr(open + 1, close - open - 1);
}

// Bytes of the main heap that lie in huge pages now.
[[maybe_unused]] double heap_huge_page_bytes() {
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool in_heap = false;
    double bytes = 0;
    while (std::getline(in, line)) {
        // A mapping's first line begins with its address range, "start-end".
        const bool header = line.substr(0, line.find(' ')).find('-') != std::string::npos;
        if (header) in_heap = line.find("[heap]") != std::string::npos;
        else if (in_heap && line.rfind("AnonHugePages:", 0) == 0)
            bytes += std::strtod(line.c_str() + 14, nullptr) * 1024.0;
    }
    return bytes;
}

// Runs `child` in a forked copy of this process, so that what it does to
// malloc's settings stays there; true when it returned true.
[[maybe_unused]] bool in_child_process(const std::function<bool()>& child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child() ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Small blocks, each written, of about `total` bytes in all; the caller
// frees them.
[[maybe_unused]] std::vector<char*> written_blocks(std::size_t total) {
    constexpr std::size_t kBlock = 1000;
    std::vector<char*> blocks;
    blocks.reserve(total / kBlock);
    for (std::size_t i = 0; i < total / kBlock; ++i) {
        char* block = static_cast<char*>(std::malloc(kBlock));
        if (!block) break;
        std::memset(block, static_cast<int>(i), kBlock);
        blocks.push_back(block);
    }
    return blocks;
}

// What a sync run leaves behind: many small blocks freed below one that
// lives on, so the heap cannot shrink at its top by itself. The resident
// size just before and just after release_free_heap.
struct Release {
    double held = 0;
    double after = 0;
};
[[maybe_unused]] Release release_after_burst() {
    auto burst = written_blocks(std::size_t{64} << 20);
    auto survivor = written_blocks(1000);
    for (char* block : burst) std::free(block);
    Release release;
    release.held = resident_bytes();
    release_free_heap();
    release.after = resident_bytes();
    for (char* block : survivor) std::free(block);
    return release;
}

TEST(ReleaseFreeHeap, GivesTheFreedBlocksOfABurstBackToTheSystem) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps a heap of its own, which malloc_trim does not reach";
#else
    const Release release = release_after_burst();
    EXPECT_GT(release.held - release.after, 40.0 * 1024 * 1024)
        << "resident before " << release.held << " B, after " << release.after << " B";
#endif
}

// What the program's start allocates on its window's thread: many small
// blocks, which after grow_heap_in_huge_pages lie in huge pages (and
// without it, where huge pages are only given on request, do not).
TEST(GrowHeapInHugePages, BlocksAllocatedAfterItLieInHugePages) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps a heap of its own";
#else
    const std::string mode = huge_page_mode();
    if (mode != "madvise")
        GTEST_SKIP() << "transparent huge pages are \"" << mode << "\" here, not given only on request";
    constexpr std::size_t kGrowth = std::size_t{16} << 20;
    struct Case {
        bool grown;
        bool in_huge_pages;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        const bool as_expected = in_child_process([&] {
            // A heap without free space left by earlier tests, as at the
            // program's start.
            release_free_heap();
            if (c.grown) grow_heap_in_huge_pages(kGrowth);
            auto blocks = written_blocks(kGrowth / 2);
            const double huge = heap_huge_page_bytes();
            for (char* block : blocks) std::free(block);
            return (huge >= 4.0 * 1024 * 1024) == c.in_huge_pages;
        });
        EXPECT_TRUE(as_expected) << (c.grown ? "after" : "without") << " grow_heap_in_huge_pages";
    }
#endif
}

// The heap grown at the start keeps nothing from release_free_heap: a
// burst freed afterwards still goes back to the system.
TEST(GrowHeapInHugePages, ReleaseFreeHeapStillGivesABurstBack) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps a heap of its own, which malloc_trim does not reach";
#else
    const bool released = in_child_process([] {
        grow_heap_in_huge_pages(std::size_t{16} << 20);
        const Release release = release_after_burst();
        return release.held - release.after > 40.0 * 1024 * 1024;
    });
    EXPECT_TRUE(released);
#endif
}

}  // namespace
}  // namespace velmora::utils
