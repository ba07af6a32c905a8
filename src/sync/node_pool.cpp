#include "sync/node_pool.hpp"

#include <algorithm>
#include <new>

namespace velmora::sync {
namespace {

// Chunks grow with the pool, so that a small container takes little and a
// large one few chunks.
constexpr std::size_t kFirstChunk = std::size_t{16} << 10;
constexpr std::size_t kLargestChunk = std::size_t{1} << 20;

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= NodePool::kGrain);

}  // namespace

void* NodePool::allocate(std::size_t bytes) {
    const std::size_t cls = size_class(bytes);
    if (FreeBlock* block = free_[cls]) {
        free_[cls] = block->next;
        return block;
    }
    return carve(cls * kGrain);
}

void NodePool::deallocate(void* block, std::size_t bytes) noexcept {
    const std::size_t cls = size_class(bytes);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = free_[cls];
    free_[cls] = freed;
}

void* NodePool::carve(std::size_t block) {
    if (static_cast<std::size_t>(end_ - next_) < block) {
        // What is left of the last chunk is too small for this block; it
        // stays unused.
        const std::size_t size = std::clamp(reserved_, kFirstChunk, kLargestChunk);
        chunks_.emplace_back(new std::byte[size]);
        next_ = chunks_.back().get();
        end_ = next_ + size;
        reserved_ += size;
    }
    void* out = next_;
    next_ += block;
    return out;
}

}  // namespace velmora::sync
