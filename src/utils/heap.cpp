#include "utils/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace velmora::utils {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

}  // namespace

void release_free_heap() { malloc_trim(0); }

void grow_heap_in_huge_pages(std::size_t bytes) {
    // A block above malloc's mapping threshold gets a mapping of its own;
    // freeing it raises the threshold past its size (and the heap's trim
    // threshold to twice that), so the next block of `bytes` comes from
    // the heap's top and stays there, free, once it is freed.
    // (Through a volatile, so that the compiler keeps the pair.)
    void* volatile mapped = std::malloc(bytes + kHugePage);
    std::free(mapped);
    char* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    // Advice only: nothing to do where the system has no huge pages.
    if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace velmora::utils
