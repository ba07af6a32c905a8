// The metadata read on several threads must be, name for name, what one
// lstat on the caller's thread reads: for files, folders, links (not
// followed) and names that are gone, in batches the caller reads alone,
// of a few shares and of many, one after another on the same threads.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"
#include "sync/parallel_lstat.hpp"

namespace velmora::sync {
namespace {

namespace fs = std::filesystem;

// The names of a folder holding `files` notes of different sizes, a
// subfolder, a link to a note and a link to nothing; and as many names
// again that do not exist, between them.
std::vector<std::string> make_names(const fs::path& dir, int files) {
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        const std::string name = "note-" + std::to_string(i) + ".txt";
        test::write_file(dir / name, std::string(static_cast<std::size_t>(i % 97), 'x'));
        names.push_back(name);
        names.push_back("missing-" + std::to_string(i));
    }
    fs::create_directories(dir / "sub");
    names.push_back("sub");
    if (files > 0) {
        fs::create_symlink(dir / "note-0.txt", dir / "link");
        names.push_back("link");
    }
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    names.push_back("dangling");
    return names;
}

// What differs between `got` and an lstat of `name` now ("" when nothing).
std::string differs(int dir_fd, const std::string& name, const EntryStat& got) {
    struct stat want;
    const int err = ::fstatat(dir_fd, name.c_str(), &want, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (got.err != err) return name + ": errno " + std::to_string(got.err) + " instead of " + std::to_string(err);
    if (err != 0) return "";
    if (got.st.st_ino != want.st_ino || got.st.st_mode != want.st_mode || got.st.st_size != want.st_size ||
        got.st.st_mtim.tv_sec != want.st_mtim.tv_sec || got.st.st_mtim.tv_nsec != want.st_mtim.tv_nsec)
        return name + ": other metadata";
    return "";
}

TEST(ParallelLstat, ReadsWhatOneLstatReadsForEveryNameInBatchesOfEverySize) {
    test::TempDir dir;
    for (const unsigned helpers : {0u, 1u, 3u}) {
        ParallelLstat lstat(helpers);
        // Batches (two names per file) around one share of 16 names, below
        // and above the 64 names from which helpers take part, and of many
        // shares, in a row on the same threads.
        for (const int files : {0, 1, 7, 8, 9, 31, 32, 40, 600, 3, 250}) {
            const fs::path folder = dir.path() / ("h" + std::to_string(helpers) + "-f" + std::to_string(files));
            fs::create_directories(folder);
            const std::vector<std::string> names = make_names(folder, files);
            std::vector<const char*> c_names;
            for (const std::string& n : names) c_names.push_back(n.c_str());
            std::vector<EntryStat> out(names.size());
            for (EntryStat& slot : out) slot.err = -1;  // untouched until read
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(fd, 0);
            lstat.run(fd, c_names, out);
            for (std::size_t i = 0; i < names.size(); ++i)
                ASSERT_EQ(differs(fd, names[i], out[i]), "") << helpers << " helpers, " << files << " files";
            ::close(fd);
        }
    }
}

// Many small batches back to back: a helper still leaving one batch while
// the next is posted must neither work on a batch that is over (the
// sanitizer run sees a use of the caller's finished batch) nor miss names.
TEST(ParallelLstat, BatchesBackToBackEachReadWhole) {
    test::TempDir dir;
    const std::vector<std::string> names = make_names(dir.path(), 40);
    std::vector<const char*> c_names;
    for (const std::string& n : names) c_names.push_back(n.c_str());
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ParallelLstat lstat(3);
    for (int round = 0; round < 2000; ++round) {
        std::vector<EntryStat> out(names.size());
        for (EntryStat& slot : out) slot.err = -1;
        lstat.run(fd, c_names, out);
        for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(differs(fd, names[i], out[i]), "") << round;
    }
    ::close(fd);
}

// Where no thread can be started (the user's process limit reached), the
// caller reads every name itself instead of failing.
TEST(ParallelLstat, WithoutThreadsTheCallerReadsEveryName) {
    test::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::vector<std::string> names = make_names(dir.path(), 100);
    const std::string err = testing::run_without_privileges([&]() -> std::string {
        rlimit before{};
        ::getrlimit(RLIMIT_NPROC, &before);
        rlimit none = before;
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) return "cannot lower the process limit";
        std::string wrong;
        {
            std::vector<const char*> c_names;
            for (const std::string& n : names) c_names.push_back(n.c_str());
            std::vector<EntryStat> out(names.size());
            for (EntryStat& slot : out) slot.err = -1;
            const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            ParallelLstat lstat(3);
            lstat.run(fd, c_names, out);
            for (std::size_t i = 0; i < names.size() && wrong.empty(); ++i) wrong = differs(fd, names[i], out[i]);
            ::close(fd);
        }
        ::setrlimit(RLIMIT_NPROC, &before);
        return wrong;
    });
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace velmora::sync
