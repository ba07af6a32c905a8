// The folder search on a pool of readers must send exactly what one
// thread reading the files in walk order sends: the same hits in the same
// order, the same batches and the same end, on folders that stop at the
// hit cap, hold files that cannot be read, or are cancelled part-way.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "notes/search.hpp"
#include "notes/search_walk.hpp"
#include "support/temp_dir.hpp"

namespace velmora::notes::search {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

struct Sent {
    std::vector<std::vector<SearchHit>> batches;
    std::vector<SearchEvent::Done> ends;
};

// Runs the folder search on this thread with `readers` readers; `on_repaint`
// sees the batches sent so far and may cancel.
Sent search_folder(const SearchScope::Folder& folder, std::string_view query, bool ignore_case, std::size_t readers,
                   const std::function<void(const Sent&, std::atomic<bool>&)>& on_repaint = {}) {
    auto [tx, rx] = utils::channel<SearchEvent>();
    std::atomic<bool> cancel{false};
    Sent sent;
    auto drain = [&] {
        while (auto ev = rx.try_recv()) {
            if (auto* h = std::get_if<SearchEvent::Hits>(&ev->value)) sent.batches.push_back(h->hits);
            else sent.ends.push_back(std::get<SearchEvent::Done>(ev->value));
        }
    };
    run_search(
        9, SearchScope{folder}, query, ignore_case, tx,
        [&] {
            drain();
            if (on_repaint) on_repaint(sent, cancel);
        },
        cancel, readers);
    drain();
    return sent;
}

void expect_same(const Sent& one_reader, const Sent& pool) {
    ASSERT_EQ(one_reader.ends.size(), 1u);
    ASSERT_EQ(pool.ends.size(), 1u);
    EXPECT_EQ(pool.batches, one_reader.batches);
    const auto &a = one_reader.ends[0], &b = pool.ends[0];
    EXPECT_EQ(b.total, a.total);
    EXPECT_EQ(b.files, a.files);
    EXPECT_EQ(b.cancelled, a.cancelled);
    EXPECT_EQ(b.truncated, a.truncated);
}

std::string repeated(std::string_view line, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
}

// Three hundred notes in nested folders, names sorting in byte order
// (capitals, CJK, digits), every third one holding hits.
void many_notes(const fs::path& root) {
    const char* folders[] = {"", "Alpha/", "alpha/", "旅行/", "旅行/子/", "z/deep/er/"};
    int n = 0;
    for (const char* folder : folders)
        for (int i = 0; i < 50; ++i, ++n)
            write_file(root / (std::string(folder) + "note " + std::to_string(i) + ".txt"),
                       n % 3 ? "nothing here\n" : repeated("a Needle, a NEEDLE and needle.\n", n % 7 + 1));
}

// Files that are skipped or cannot be read, between notes that hit.
void unreadable_things(const fs::path& root) {
    write_file(root / "a.txt", "needle");
    write_file(root / "closed/inside.txt", "needle");
    ::chmod((root / "closed").c_str(), 0);
    write_file(root / "locked.txt", "needle");
    ::chmod((root / "locked.txt").c_str(), 0);
    write_file(root / "m.png", "needle");
    write_file(root / "nul.txt", std::string("needle\0", 7));
    fs::create_symlink(root / "a.txt", root / "n-link.txt");
    fs::create_symlink(root / "gone.txt", root / "o-dangling.txt");
    ::mkfifo((root / "p-fifo.txt").c_str(), 0600);
    write_file(root / "q/last.txt", "needle needle");
}

// Top-level files between top-level folders, empty and unreadable ones,
// and names that are not UTF-8 (no note path holds them: such a file is
// left out, and so is all of such a folder).
void mixed_top_level(const fs::path& root) {
    write_file(root / "0.txt", "needle");
    write_file(root / "a/1.txt", "needle");
    write_file(root / "a/b/2.txt", "needle");
    write_file(root / "a0.txt", "needle");
    fs::create_directories(root / "b-empty");
    write_file(root / "c\xFF/3.txt", "needle");
    write_file(root / "c\xFF.txt", "needle");
    write_file(root / "d/e\xFE.txt", "needle");
    write_file(root / "d/4.txt", "needle");
    write_file(root / "e-closed/5.txt", "needle");
    ::chmod((root / "e-closed").c_str(), 0);
    write_file(root / "f.txt", "needle");
}

struct FolderCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::map<RelPath, std::string> open_docs;
    const char* query;
    bool ignore_case;
};

TEST(SearchReaders, SendExactlyWhatOneReaderSends) {
    const FolderCase cases[] = {
        {"many notes, ignore case", many_notes, {}, "needle", true},
        {"many notes, exact case", many_notes, {}, "NEEDLE", false},
        {"open documents in place of files and unsaved ones",
         many_notes,
         {{*RelPath::parse("Alpha/note 3.txt"), "needle"}, {*RelPath::parse("zz new.txt"), "needle needle"}},
         "needle",
         false},
        {"hit cap reached part-way",
         [](const fs::path& root) {
             for (int i = 0; i < 9; ++i) write_file(root / ("f" + std::to_string(i) + ".txt"), repeated("hit\n", 1700));
         },
         {},
         "hit",
         false},
        {"unreadable and skipped files", unreadable_things, {}, "needle", true},
        {"empty folder", [](const fs::path& root) { fs::create_directories(root); }, {}, "needle", true},
        {"top-level files between folders, names not UTF-8", mixed_top_level, {}, "needle", false},
        {"no folder at all", [](const fs::path&) {}, {{*RelPath::parse("u.txt"), "needle"}}, "needle", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir / "notes";
        c.make(root);
        const SearchScope::Folder folder{root, c.open_docs};
        const Sent one = search_folder(folder, c.query, c.ignore_case, 1);
        for (std::size_t readers : {2u, 4u, 16u}) {
            SCOPED_TRACE(readers);
            expect_same(one, search_folder(folder, c.query, c.ignore_case, readers));
        }
        ::chmod((root / "closed").c_str(), 0700);
        ::chmod((root / "e-closed").c_str(), 0700);
    }
}

// Readers follow the cores the thread may run on, leaving one to the
// window's thread (the search thread searches too).
TEST(SearchReaders, DefaultReadersFollowTheUsableCores) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}};
    for (const auto& [cores, readers] : cases) {
        if (cores > cpus.size()) continue;
        SCOPED_TRACE(cores);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < cores; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(default_search_readers(), readers);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    if (cpus.size() >= 9) {
        EXPECT_EQ(default_search_readers(), 7u);
    }
}

TEST(SearchReaders, WalkListsTheSameFilesOnAnyNumberOfThreads) {
    TempDir dir;
    const fs::path root = dir / "notes";
    mixed_top_level(root);
    std::atomic<bool> cancel{false};
    std::vector<std::string> expected{"0.txt", "a/1.txt", "a/b/2.txt", "a0.txt", "d/4.txt", "f.txt"};
    if (::geteuid() == 0) expected.insert(expected.begin() + 5, "e-closed/5.txt");  // root opens it anyway
    for (std::size_t threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        std::vector<std::string> listed;
        for (const RelPath& p : list_search_files(root, cancel, threads)) listed.push_back(p.str());
        EXPECT_EQ(listed, expected);
    }
    ::chmod((root / "e-closed").c_str(), 0700);
}

// Every reader reads its files into one buffer it keeps: a short file read
// after a long one must be searched alone, never with the long file's
// bytes left past its end. Each long file starts with the whole needle and
// each short one holds its start, so leftover bytes would complete it; the
// long file's last line holds the needle too, to be found however far the
// buffer had to grow.
TEST(SearchReaders, ShortFileAfterLongOneFindsOnlyItsOwnText) {
    struct Case {
        const char* name;
        std::size_t long_size;  // below and above the size the buffer starts at
        const char* query;
        bool ignore_case;
    };
    const Case cases[] = {
        {"long file within the first buffer", 40 * 1024, "needle", false},
        {"long file that grows the buffer", 300 * 1024, "needle", false},
        {"ignoring case", 300 * 1024, "NEEDLE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir / "notes";
        for (int i = 0; i < 12; ++i) {
            const std::string n = std::to_string(10 + i);
            write_file(root / (n + "-a-long.txt"), "needle" + std::string(c.long_size, 'x') + "\nneedle\n");
            write_file(root / (n + "-b-short.txt"), "nee");
        }
        for (std::size_t readers : {1u, 3u}) {
            SCOPED_TRACE(readers);
            const Sent sent = search_folder(SearchScope::Folder{root, {}}, c.query, c.ignore_case, readers);
            ASSERT_EQ(sent.ends.size(), 1u);
            EXPECT_EQ(sent.ends[0].files, 24u);
            EXPECT_EQ(sent.ends[0].total, 24u);
            for (const auto& batch : sent.batches)
                for (const SearchHit& hit : batch) {
                    EXPECT_TRUE(hit.path.str().ends_with("-a-long.txt")) << hit.path.str();
                    EXPECT_TRUE(hit.offset == 0 || (hit.offset == c.long_size + 7 && hit.line == 2)) << hit.offset;
                }
        }
    }
}

TEST(SearchReaders, HitsCapStopsWhereOneReaderStops) {
    TempDir dir;
    for (int i = 0; i < 9; ++i) write_file(dir / "notes" / ("f" + std::to_string(i) + ".txt"), repeated("hit\n", 1700));
    const Sent pool = search_folder(SearchScope::Folder{dir / "notes", {}}, "hit", false, 4);
    ASSERT_EQ(pool.ends.size(), 1u);
    EXPECT_EQ(pool.ends[0].total, MAX_HITS);
    EXPECT_EQ(pool.ends[0].files, 6u);  // 1700 × 6 passes the cap in the sixth file
    EXPECT_TRUE(pool.ends[0].truncated);
    EXPECT_EQ(pool.batches.back().back().path.str(), "f5.txt");
}

TEST(SearchReaders, CancelPartWayStopsWhereOneReaderStops) {
    TempDir dir;
    const fs::path root = dir / "notes";
    for (int i = 0; i < 40; ++i) write_file(root / ("n" + std::to_string(100 + i) + ".txt"), repeated("term ", 120));
    const SearchScope::Folder folder{root, {}};
    // Cancelled when the third batch arrives: the readers have read ahead,
    // but nothing past the file being sent may go out.
    auto cancel_at_third = [](const Sent& sent, std::atomic<bool>& cancel) {
        if (sent.batches.size() == 3) cancel = true;
    };
    const Sent one = search_folder(folder, "term", false, 1, cancel_at_third);
    ASSERT_EQ(one.ends.size(), 1u);
    EXPECT_TRUE(one.ends[0].cancelled);
    EXPECT_EQ(one.ends[0].files, 6u);  // two files of 120 hits make each batch
    for (std::size_t readers : {2u, 4u}) expect_same(one, search_folder(folder, "term", false, readers, cancel_at_third));
}

}  // namespace
}  // namespace velmora::notes::search
