// The hash cache a sync run leaves in sync.db: after each whole scan it
// holds the digests of exactly the files found (size, inode and digests as
// they are on disk), so that the next scan reads only the files that
// changed.
#include <sys/stat.h>

#include <map>

#include "sync/database/local_cache.hpp"
#include "sync/engine/engine_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using Digests = std::map<std::string, std::string>;  // path text -> SHA-256

std::string sha256_of(std::string_view bytes) { return utils::hash_bytes(bytes).sha256; }

struct HashCacheRun : EngineFixture {
    void run() {
        auto report = engine->sync(false);
        ASSERT_TRUE(report) << report.error();
    }
    // What sync.db caches; each row must also carry its file's size and inode.
    Digests cached() {
        auto cache = database::load_local_cache(db());
        EXPECT_TRUE(cache) << (cache ? "" : cache.error().full());
        Digests out;
        if (!cache) return out;
        for (const auto& [path, row] : *cache) {
            struct stat st {};
            EXPECT_EQ(::stat((notes / path).c_str(), &st), 0) << path;
            EXPECT_EQ(row.size, st.st_size) << path;
            EXPECT_EQ(row.inode, st.st_ino) << path;
            out[path] = row.sha256.str();
        }
        return out;
    }
};

TEST_F(HashCacheRun, EachWholeScanLeavesTheDigestsOfExactlyTheFilesFound) {
    engine = make_engine(64);  // a file over 64 bytes carries no digests
    write("a.txt", "one");
    write("Dir/b.txt", "two");
    write("Dir/Deep/Cé.txt", "three");
    write("big.txt", std::string(65, 'x'));
    run();
    EXPECT_EQ(cached(), (Digests{{"a.txt", sha256_of("one")},
                                 {"Dir/b.txt", sha256_of("two")},
                                 {"Dir/Deep/Cé.txt", sha256_of("three")}}));

    write("a.txt", "one, longer");
    fs::remove(notes / "Dir/b.txt");
    write("new.txt", "four");
    run();
    EXPECT_EQ(cached(), (Digests{{"a.txt", sha256_of("one, longer")},
                                 {"Dir/Deep/Cé.txt", sha256_of("three")},
                                 {"new.txt", sha256_of("four")}}));
}

}  // namespace
}  // namespace velmora::sync::engine::testing
