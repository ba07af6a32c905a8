#include "sync/hash_cache_index.hpp"

#include <array>
#include <bit>
#include <functional>

namespace velmora::sync::local_scan {

HashCacheIndex::HashCacheIndex(const database::LocalCache& cache) {
    if (cache.empty()) return;
    // At most half full, so that a probe rarely leaves its first slot.
    slots_.resize(std::bit_ceil(cache.size() * 2));
    mask_ = slots_.size() - 1;
    // Each row goes to a slot far from the last one: a row's slot is asked
    // for a few rows before it is filled, so that the waits overlap.
    constexpr std::size_t kAhead = 16;
    std::array<Slot, kAhead> waiting{};
    std::size_t count = 0;
    for (const auto& row : cache) {
        const std::uint64_t h = hash_of(row.first);
        prefetch_slot(h);
        Slot& next = waiting[count % kAhead];
        if (count >= kAhead) place(next);
        next = Slot{h, &row, row.first.data()};
        ++count;
    }
    for (std::size_t i = count > kAhead ? count - kAhead : 0; i < count; ++i) place(waiting[i % kAhead]);
}

void HashCacheIndex::place(const Slot& slot) {
    std::size_t at = first_slot(slot.hash);
    while (slots_[at].row != nullptr) at = (at + 1) & mask_;
    slots_[at] = slot;
}

std::uint64_t HashCacheIndex::hash_of(std::string_view path) { return std::hash<std::string_view>{}(path); }

void HashCacheIndex::prefetch_slot(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[first_slot(h)]);
}

void HashCacheIndex::prefetch_row(std::uint64_t h) const {
    if (slots_.empty()) return;
    const Slot& slot = slots_[first_slot(h)];
    if (slot.row == nullptr || slot.hash != h) return;
    __builtin_prefetch(slot.row);
    __builtin_prefetch(slot.text);
}

const database::CachedHash* HashCacheIndex::find(std::string_view path, std::uint64_t h) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = first_slot(h); slots_[at].row != nullptr; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.hash == h && slot.row->first == path) return &slot.row->second;
    }
    return nullptr;
}

}  // namespace velmora::sync::local_scan
