// Memory for the nodes of a node-based container that holds many small
// entries at once: blocks carved from large chunks and kept on free lists
// for reuse, all given back when the last container and node handle using
// the pool are gone. Filling such a container then costs a pointer bump per
// node instead of a malloc, and emptying it no free per node.
//
// A pool is not safe for concurrent use: containers that share one (those
// made with copies of one allocator, a moved-from container and its
// successor) are used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace velmora::sync {

class NodePool {
public:
    // The largest block the pool hands out; larger requests are not its business.
    static constexpr std::size_t kMaxBlock = 512;
    // Every block is aligned to this, and its size a multiple of it.
    static constexpr std::size_t kGrain = 16;

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A block of at least `bytes` (at most kMaxBlock), aligned to kGrain.
    void* allocate(std::size_t bytes);
    // Gives back a block that allocate(bytes) returned, for reuse.
    void deallocate(void* block, std::size_t bytes) noexcept;

    // Bytes taken from the system in chunks (what the pool holds).
    std::size_t reserved_bytes() const { return reserved_; }

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    static std::size_t size_class(std::size_t bytes) { return (bytes + kGrain - 1) / kGrain; }
    void* carve(std::size_t block);

    std::array<FreeBlock*, kMaxBlock / kGrain + 1> free_{};  // by size class
    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* next_ = nullptr;  // the unused rest of the newest chunk
    std::byte* end_ = nullptr;
    std::size_t reserved_ = 0;
};

// An allocator that takes single nodes from a shared NodePool and anything
// else (bucket arrays) from the heap. Allocators are equal when they share
// a pool. A moved or swapped container takes its pool along (the one moved
// from keeps a share of it); a copy of a container gets a pool of its own.
// With g++ 12, a node handle inserted into a container never destroys its
// copy of the allocator, and so keeps the pool alive for good: move values
// between such containers, not nodes.
template <typename T>
class PoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    // An allocator with a new pool of its own.
    PoolAllocator() : pool_(std::make_shared<NodePool>()) {}
    template <typename U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool_(other.pool_) {}
    // A move copies: the allocator moved from (that of a container moved
    // from) still has its pool, and the container stays usable.
    PoolAllocator(const PoolAllocator& other) noexcept = default;
    PoolAllocator& operator=(const PoolAllocator& other) noexcept = default;

    T* allocate(std::size_t n) {
        if (pooled(n)) return static_cast<T*>(pool_->allocate(sizeof(T)));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (pooled(n)) pool_->deallocate(p, sizeof(T));
        else std::allocator<T>{}.deallocate(p, n);
    }

    PoolAllocator select_on_container_copy_construction() const { return PoolAllocator(); }

    const NodePool& pool() const { return *pool_; }

    template <typename U>
    friend bool operator==(const PoolAllocator& a, const PoolAllocator<U>& b) noexcept {
        return a.pool_ == b.pool_;
    }

private:
    template <typename U>
    friend class PoolAllocator;

    static constexpr bool pooled(std::size_t n) {
        return n == 1 && sizeof(T) <= NodePool::kMaxBlock && alignof(T) <= NodePool::kGrain;
    }

    std::shared_ptr<NodePool> pool_;
};

}  // namespace velmora::sync
