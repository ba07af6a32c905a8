// A read-only index over the hash cache for one walk of the notes folder:
// open addressing over the hashes of the path texts, so that the walk can
// ask the memory for a file's row while the file's metadata is read, and
// find it there when it looks the row up. The cache must outlive the index
// and stay unchanged while it is used.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sync/database/local_cache.hpp"

namespace velmora::sync::local_scan {

class HashCacheIndex {
public:
    explicit HashCacheIndex(const database::LocalCache& cache);

    static std::uint64_t hash_of(std::string_view path);

    // Starts loading the slot where the row of hash `h` would be.
    void prefetch_slot(std::uint64_t h) const;
    // Starts loading the row itself (best after prefetch_slot, some time
    // before find).
    void prefetch_row(std::uint64_t h) const;
    // The digests cached under exactly `path` (whose hash is `h`), or null.
    const database::CachedHash* find(std::string_view path, std::uint64_t h) const;

private:
    struct Slot {
        std::uint64_t hash = 0;
        const database::LocalCache::value_type* row = nullptr;  // null: the slot is free
        const char* text = nullptr;                            // row->first.data()
    };

    std::size_t first_slot(std::uint64_t h) const { return static_cast<std::size_t>(h) & mask_; }
    void place(const Slot& slot);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

}  // namespace velmora::sync::local_scan
