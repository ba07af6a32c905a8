// Two notes of the same size and the same modification time swap their
// names. Nothing about the paths' sizes or times changes, so only the
// files' identities show that each path now holds the other note.
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "sync/e2e/watched_devices.hpp"

namespace velmora::sync::e2e {
namespace {

struct SwapCase {
    const char* what;
    bool watched;          // A's engine is told of changes by a folder watcher
    bool outside_the_app;  // plain renames instead of the note store's
    Tree after;            // where both notes end, on both devices and in Drive
};

// Renames in the app reach Drive as two moves. The other device carries
// them out one by one, and the first finds its name still taken, so that
// note takes a free name instead of replacing the other. Renames made
// outside are found by the notes' contents.
const Tree kSwappedOutside = {{"a.txt", "B text"}, {"b.txt", "A text"}};
const Tree kSwappedInApp = {{"a (2).txt", "B text"}, {"b.txt", "A text"}};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.what; }

// Gives the file the same modification time as every other call does, as
// two saves within one tick of the file system's clock would.
void set_shared_mtime(const fs::path& file) {
    const struct timespec when[2] = {{1767323045, 123456789}, {1767323045, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), when, 0), 0) << file << ": " << std::strerror(errno);
}

class SwappedNotes : public WatchedDevices, public ::testing::WithParamInterface<SwapCase> {
protected:
    void swap(Device& d, const char* x, const char* y) {
        if (GetParam().outside_the_app) {
            d.rename_outside(x, "swap.tmp");
            d.rename_outside(y, x);
            d.rename_outside("swap.tmp", y);
        } else {
            d.rename(x, "swap.txt");
            d.rename(y, x);
            d.rename("swap.txt", y);
        }
    }
};

TEST_P(SwappedNotes, EachPathEndsWithTheOtherNotesTextEverywhere) {
    a.write({{"a.txt", "A text"}, {"b.txt", "B text"}});
    set_shared_mtime(a.notes / "a.txt");
    set_shared_mtime(a.notes / "b.txt");
    a.sync();
    b.sync();
    converge();
    if (GetParam().watched) {
        watch_a();
        a.sync();  // keeps this scan; the next run lists only what changed
    }

    swap(a, "a.txt", "b.txt");
    a.sync();
    b.sync();
    converge();
    expect_everywhere(GetParam().after);

    // An edit made on B afterwards lands on the right note on A.
    b.write("b.txt", "A text, edited on B");
    b.sync();
    a.sync();
    converge();
    Tree edited = GetParam().after;
    edited["b.txt"] = "A text, edited on B";
    expect_everywhere(edited);
}

INSTANTIATE_TEST_SUITE_P(Renamed, SwappedNotes,
                         ::testing::Values(SwapCase{"outside the app", false, true, kSwappedOutside},
                                           SwapCase{"in the app", false, false, kSwappedInApp},
                                           SwapCase{"outside the app, watched", true, true, kSwappedOutside},
                                           SwapCase{"in the app, watched", true, false, kSwappedInApp}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace velmora::sync::e2e
