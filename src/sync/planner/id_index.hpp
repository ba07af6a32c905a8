// Finding a list's elements by their Drive id through the ids' hashes.
// A binary search by id reads an element and its id text at every step,
// which at a hundred thousand elements means a cache miss at each; this
// index is a compact list of (hash, position) pairs in order, so a lookup
// reads that list and then only the elements whose hash matches.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::sync::planner {

class IdIndex {
public:
    IdIndex() = default;

    // Indexes positions 0 .. count-1; `id_at(position)` gives each one's id.
    template <class IdAt>
    IdIndex(std::size_t count, IdAt id_at) {
        entries_.reserve(count);
        for (std::uint32_t at = 0; at < count; ++at) entries_.push_back({hash(id_at(at)), at});
        std::sort(entries_.begin(), entries_.end());
    }

    // The lowest position whose id is `id`, if any.
    template <class IdAt>
    std::optional<std::uint32_t> find(std::string_view id, IdAt id_at) const {
        const std::uint64_t wanted = hash(id);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{wanted, 0});
        for (; it != entries_.end() && it->hash == wanted; ++it)
            if (id_at(it->at) == id) return it->at;
        return std::nullopt;
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t at;
        auto operator<=>(const Entry&) const = default;
    };
    static std::uint64_t hash(std::string_view id) { return std::hash<std::string_view>{}(id); }

    std::vector<Entry> entries_;
};

}  // namespace velmora::sync::planner
