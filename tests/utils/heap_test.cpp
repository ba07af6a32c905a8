#include "utils/heap.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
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

// What a sync run leaves behind: many small blocks freed below one that
// lives on, so the heap cannot shrink at its top by itself.
TEST(ReleaseFreeHeap, GivesTheFreedBlocksOfABurstBackToTheSystem) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps a heap of its own, which malloc_trim does not reach";
#else
    constexpr std::size_t kBlock = 1000;
    constexpr std::size_t kBlocks = 64 * 1024;  // about 64 MB
    std::vector<char*> burst;
    burst.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) {
        char* block = static_cast<char*>(std::malloc(kBlock));
        ASSERT_NE(block, nullptr);
        std::memset(block, static_cast<int>(i), kBlock);
        burst.push_back(block);
    }
    char* survivor = static_cast<char*>(std::malloc(kBlock));
    ASSERT_NE(survivor, nullptr);
    std::memset(survivor, 1, kBlock);
    for (char* block : burst) std::free(block);

    const double held = resident_bytes();
    release_free_heap();
    const double released = resident_bytes();
    std::free(survivor);
    EXPECT_GT(held - released, 40.0 * 1024 * 1024) << "resident before " << held << " B, after " << released << " B";
#endif
}

}  // namespace
}  // namespace velmora::utils
