// The index a scan puts over the hash cache finds a row only under its
// exact path text, however the rows crowd its slots.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/hash_cache_index.hpp"

namespace velmora::sync::local_scan {
namespace {

using database::CachedHash;
using database::LocalCache;

CachedHash row(std::int64_t n) { return CachedHash{n, n * 10, "sha-" + std::to_string(n), "md5-" + std::to_string(n)}; }

const CachedHash* find(const HashCacheIndex& index, const std::string& path) {
    return index.find(path, HashCacheIndex::hash_of(path));
}

TEST(HashCacheIndex, FindsEachRowUnderItsExactPathOnly) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;  // cached, each with its own row
        std::vector<std::string> absent;
    };
    std::vector<std::string> crowd;  // enough rows for probes to run into each other and wrap
    for (int i = 0; i < 3000; ++i) crowd.push_back("area-" + std::to_string(i % 7) + "/note-" + std::to_string(i) + ".txt");
    const std::vector<Case> cases = {
        {"one row", {"a.txt"}, {"b.txt", "", "a.txt/x"}},
        {"case twins", {"Note.txt", "note.txt", "Dir/NOTE.TXT"}, {"NOTE.txt", "dir/note.txt"}},
        {"names beyond ASCII", {"Übersicht/Ärger.txt", "übersicht/ärger.txt", "日本語/メモ.txt"},
         {"UBERSICHT/ÄRGER.TXT", "日本語/メモ"}},
        {"prefixes of each other", {"a", "a/b", "a/b.txt", "a/b.txt~"}, {"a/", "a/b.tx"}},
        {"a crowd", crowd, {"area-0/note-3000.txt", "area-1/note-0.txt"}},
    };
    for (const Case& c : cases) {
        LocalCache cache;
        for (std::size_t i = 0; i < c.paths.size(); ++i) cache.emplace(c.paths[i], row(static_cast<std::int64_t>(i)));
        const HashCacheIndex index(cache);
        for (const auto& [path, hash] : cache) {
            const CachedHash* found = find(index, path);
            ASSERT_NE(found, nullptr) << c.what << ": " << path;
            EXPECT_EQ(found, &hash) << c.what << ": " << path;
        }
        for (const std::string& path : c.absent) EXPECT_EQ(find(index, path), nullptr) << c.what << ": " << path;
    }
}

TEST(HashCacheIndex, AnEmptyCacheFindsNothing) {
    const LocalCache cache;
    const HashCacheIndex index(cache);
    index.prefetch_slot(HashCacheIndex::hash_of("a.txt"));
    index.prefetch_row(HashCacheIndex::hash_of("a.txt"));
    EXPECT_EQ(find(index, "a.txt"), nullptr);
}

}  // namespace
}  // namespace velmora::sync::local_scan
