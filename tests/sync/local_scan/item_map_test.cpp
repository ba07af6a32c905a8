// The items of a snapshot live in nodes of a pool shared by the maps made
// with one allocator: items moved between such maps, or a map moved,
// copied, assigned or swapped, must stay valid whichever map dies first,
// and the pool must go with the last of them (the sanitizer run's leak
// check sees a pool kept for good).
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "sync/local_scan.hpp"
#include "sync/scan_visitor.hpp"

namespace velmora::sync::local_scan {
namespace {

using notes::paths::RelPath;

LocalItem item(const std::string& path, std::uint64_t size) {
    return LocalItem{*RelPath::parse(path), "sha-" + std::to_string(size), "", size, false, false};
}

// Names long enough that neither keys nor paths fit inside their strings.
std::string name_of(int i) { return "a folder of notes/a note with a longer name " + std::to_string(i) + ".txt"; }

ItemMap filled(int count) {
    ItemMap items;
    for (int i = 0; i < count; ++i) items.try_emplace(name_of(i), item(name_of(i), static_cast<std::uint64_t>(i)));
    return items;
}

// What a map holds, in a fixed order.
std::map<std::string, std::string> contents(const ItemMap& items) {
    std::map<std::string, std::string> out;
    for (const auto& [key, it] : items)
        out[key] = it.path.str() + " " + std::to_string(it.size) + " " + it.sha256.str();
    return out;
}

void move_key(ItemMap& from, const std::string& key, ItemMap& to) { move_item(from, from.find(key), to); }

TEST(ItemMap, ItemsMovedToAMapOfTheSamePoolOutliveTheMapTheyCameFrom) {
    const auto want = contents(filled(200));
    ItemMap kept;
    {
        ItemMap source = filled(200);
        kept = ItemMap(source.get_allocator());
        for (auto it = source.begin(); it != source.end();) move_item(source, it++, kept);
        EXPECT_TRUE(source.empty());
        // Some go back and forth, as a rescan takes items out and puts them back.
        for (int i = 0; i < 200; i += 3) move_key(kept, name_of(i), source);
        for (int i = 0; i < 200; i += 3) move_key(source, name_of(i), kept);
    }
    EXPECT_EQ(contents(kept), want);
    kept.try_emplace("after/the source died.txt", item("after/the source died.txt", 7));
    EXPECT_EQ(kept.size(), 201u);
}

TEST(ItemMap, AMapHandedOverStaysWholeAndUsable) {
    struct Case {
        const char* what;
        ItemMap (*hand_over)(ItemMap& from);
        bool same_pool;  // the map that got the items uses the pool they came from
    };
    const Case cases[] = {
        {"moved", [](ItemMap& from) { return ItemMap(std::move(from)); }, true},
        {"move-assigned over a filled map",
         [](ItemMap& from) {
             ItemMap to = filled(50);
             to = std::move(from);
             return to;
         },
         true},
        {"copied", [](ItemMap& from) { return ItemMap(from); }, false},
        {"copy-assigned over a filled map",
         [](ItemMap& from) {
             ItemMap to = filled(50);
             to = from;
             return to;
         },
         false},
        {"swapped",
         [](ItemMap& from) {
             ItemMap to;
             to.swap(from);
             return to;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto want = contents(filled(300));
        std::optional<ItemMap> from(filled(300));
        const auto from_allocator = from->get_allocator();
        ItemMap got = c.hand_over(*from);
        EXPECT_EQ(got.get_allocator() == from_allocator, c.same_pool);
        // The map handed over stays usable, and so does its pool once it is gone.
        from->try_emplace("left behind.txt", item("left behind.txt", 2));
        EXPECT_EQ(from->count("left behind.txt"), 1u);
        from.reset();
        EXPECT_EQ(contents(got), want);
        // Items still move between it and a map made with its allocator.
        ItemMap before(got.get_allocator());
        for (int i = 0; i < 300; i += 2) move_key(got, name_of(i), before);
        for (int i = 0; i < 300; i += 4) move_key(before, name_of(i), got);
        got.try_emplace("new.txt", item("new.txt", 1));
        EXPECT_EQ(got.size() + before.size(), 301u);
    }
}

TEST(ItemMap, AMapEmptiedAndFilledAgainReusesItsPool) {
    ItemMap items = filled(2000);
    const std::size_t reserved = items.get_allocator().pool().reserved_bytes();
    EXPECT_GT(reserved, 0u);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i) items.erase(name_of(i));
        for (int i = 0; i < 2000; ++i) items.try_emplace(name_of(i), item(name_of(i), 1));
    }
    EXPECT_EQ(items.get_allocator().pool().reserved_bytes(), reserved);
}

TEST(NodePool, BlocksOfEverySizeAreDistinctAndKeepTheirBytes) {
    NodePool pool;
    struct Block {
        unsigned char* at;
        std::size_t bytes;
    };
    std::vector<Block> blocks;
    for (int round = 0; round < 40; ++round)
        for (std::size_t bytes : {1u, 8u, 16u, 17u, 100u, 256u, 500u, 512u}) {
            auto* at = static_cast<unsigned char*>(pool.allocate(bytes));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % NodePool::kGrain, 0u);
            std::fill(at, at + bytes, static_cast<unsigned char>(blocks.size()));
            blocks.push_back({at, bytes});
        }
    // Every other block goes back and is handed out again.
    for (std::size_t i = 0; i < blocks.size(); i += 2) pool.deallocate(blocks[i].at, blocks[i].bytes);
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i].at = static_cast<unsigned char*>(pool.allocate(blocks[i].bytes));
        std::fill(blocks[i].at, blocks[i].at + blocks[i].bytes, static_cast<unsigned char>(i));
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t b = 0; b < blocks[i].bytes; ++b)
            ASSERT_EQ(blocks[i].at[b], static_cast<unsigned char>(i)) << "block " << i << " byte " << b;
}

}  // namespace
}  // namespace velmora::sync::local_scan
