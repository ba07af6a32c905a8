/*
 * Runs whole scans over small real folders and checks which names become items, which are recorded
 * as unknown and which make the scan fail. The fixture gives each test its own folder; a test
 * fills it, scans it with or without cached digests, and asks the snapshot by path. A recurring
 * rule is that what could not be read or followed is unknown, not absent, since an absent note
 * would look deleted. Checks that depend on permissions run through without_privileges, because
 * root may read files whatever their mode.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "sync/local_scan.hpp"
#include "sync/tree_walk.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::local_scan {
namespace {

namespace fs = std::filesystem;
using notes::paths::RelPath;

class ScanTest : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        // The random number and the process id keep test processes running side by side out of
        // each other's folders.
        std::random_device rd;
        root = fs::temp_directory_path() / ("velm-scan-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    // Some tests take permissions away, and a folder that cannot be read or entered cannot be
    // emptied. The root gets its rights back first, since the walk starts there; each entry gets
    // them before the iterator steps on, which is when it opens that folder. The error code keeps
    // a failure here from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto& p : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec))
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // scan right after it sees the full size.
    void write(const std::string& rel, const std::string& content) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    // The default limit is 5 << 20 = 5242880 bytes. A failed scan is recorded as a test failure
    // and gives an empty snapshot, so a caller that goes on must assert an item is there before
    // using it.
    LocalSnapshot scan_ok(const HashCache& cache = {}, std::uint64_t limit = 5u << 20) {
        auto r = scan(root, cache, limit);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().full());
        return r.ok() ? std::move(r).value() : LocalSnapshot{};
    }
    static std::uint64_t inode(const fs::path& p) {
        struct stat st;
        ::lstat(p.c_str(), &st);
        return st.st_ino;
    }
    // Builds the time as one number of nanoseconds, the form a cache row holds: 2 s and 5 ns give
    // 2000000005. A row made with it matches the file exactly.
    static std::int64_t mtime_ns(const fs::path& p) {
        struct stat st;
        ::lstat(p.c_str(), &st);
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
};

TEST_F(ScanTest, FilesAndFoldersWithDigests) {
    write("Notes/a.txt", "hello");
    write("top.txt", "");
    LocalSnapshot s = scan_ok();
    // Three items from two writes, since the folder Notes counts as one.
    ASSERT_EQ(s.items.size(), 3u);
    // Asked for in other letters on purpose: the lookup goes by key, while the item keeps the
    // spelling found on disk.
    const LocalItem* a = s.get(*RelPath::parse("notes/A.TXT"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path.str(), "Notes/a.txt");
    auto h = utils::hash_bytes("hello");
    EXPECT_EQ(a->sha256, h.sha256);
    EXPECT_EQ(a->md5, h.md5);
    EXPECT_EQ(a->size, 5u);
    const LocalItem* n = s.get(*RelPath::parse("Notes"));
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->is_folder);
    EXPECT_TRUE(n->sha256.empty());
    // One row for each of the two files, the empty one included; the folder has no digests to
    // keep.
    EXPECT_EQ(cache_rows(s).size(), 2u);
    EXPECT_TRUE(s.unreadable.empty());
}

// The two files lie one byte apart around 5242880. The larger one stays in the snapshot with its
// size, so it is known to exist, but it is not hashed and leaves no cache row.
TEST_F(ScanTest, SizeLimitIsInclusive) {
    write("exact.bin", std::string(5242880, 'x'));
    write("over.bin", std::string(5242881, 'x'));
    LocalSnapshot s = scan_ok();
    const LocalItem* exact = s.get(*RelPath::parse("exact.bin"));
    const LocalItem* over = s.get(*RelPath::parse("over.bin"));
    ASSERT_TRUE(exact && over);
    EXPECT_FALSE(exact->too_large);
    EXPECT_FALSE(exact->sha256.empty());
    EXPECT_TRUE(over->too_large);
    EXPECT_TRUE(over->sha256.empty() && over->md5.empty());
    EXPECT_EQ(over->size, 5242881u);
    ASSERT_EQ(cache_rows(s).size(), 1u);
    EXPECT_EQ(cache_rows(s)[0].first, "exact.bin");
}

TEST_F(ScanTest, CaseClashLosersAreListedNotHashed) {
    write("Readme.txt", "one");
    write("README.txt", "two");
    LocalSnapshot s = scan_ok();
    ASSERT_EQ(s.items.size(), 1u);
    ASSERT_EQ(s.case_clashes.size(), 1u);
    // Which of the two names wins is not fixed, so the test asks only that the loser is not also
    // the item.
    EXPECT_NE(s.case_clashes[0].str(), s.items.begin()->second.path.str());
    EXPECT_EQ(cache_rows(s).size(), 1u);
}

// Keys of names beyond ASCII, in a folder whose own name is not ASCII
// either: letter case is ignored as RelPath::key ignores it.
TEST_F(ScanTest, KeysOfNamesBeyondAsciiIgnoreLetterCase) {
    write("Übersicht/Ärger.txt", "one");
    write("Übersicht/ärger.txt", "two");
    write("Übersicht/筆記.txt", "three");
    LocalSnapshot s = scan_ok();
    // Ärger.txt and ärger.txt differ in one letter beyond ASCII and must still fall on one key, so
    // one of them is the loser.
    EXPECT_EQ(s.case_clashes.size(), 1u);
    for (const char* asked : {"übersicht/ÄRGER.TXT", "ÜBERSICHT/筆記.TXT", "übersicht"}) {
        const RelPath path = *RelPath::parse(asked);
        const LocalItem* item = s.get(path);
        ASSERT_NE(item, nullptr) << asked;
        EXPECT_EQ(item->path.key(), path.key()) << asked;
    }
    // Lookups compare against RelPath::key, so a scan that built its keys by another rule would
    // hold items that nobody can find.
    for (const auto& [key, item] : s.items) EXPECT_EQ(key, item.path.key());
}

TEST_F(ScanTest, IgnoredNamesAndSymlinksAreNotWalked) {
    // The odd capitals in Desktop.INI, THUMBS.DB and x.TMP check that these names are recognised
    // in any letter case.
    for (auto n : {".hidden", "~$lock.docx", "Desktop.INI", "THUMBS.DB", "x.TMP", "x.swp", "notes~"}) write(n, "x");
    write(".git/config", "x");
    write("real/keep.txt", "x");
    fs::create_symlink(root / "real", root / "link-dir");
    fs::create_symlink(root / "real/keep.txt", root / "link.txt");
    LocalSnapshot s = scan_ok();
    std::vector<std::string> paths;
    for (auto& [k, item] : s.items) paths.push_back(item.path.str());
    std::sort(paths.begin(), paths.end());
    // The folder real is found once, by its own name; neither link adds a second path to it or to
    // its file.
    EXPECT_EQ(paths, (std::vector<std::string>{"real", "real/keep.txt"}));
}

// Makes the listing of one folder (its path below the notes folder, "" for
// the notes folder itself) fail with EIO once `after` names were read.
struct ListingFault {
    // Sets a hook shared by the whole process, so one fault at a time can be in force. With
    // `after` 1 the hook returns 0 while no name was read and EIO from the first name on. The
    // lambda holds copies because it outlives the constructor's parameters.
    ListingFault(std::string folder, std::size_t after) {
        listing_fault = [folder, after](std::string_view rel, std::size_t listed) {
            return rel == folder && listed >= after ? EIO : 0;
        };
    }
    // Clears the hook at the end of the scope, or later scans would fail as well.
    ~ListingFault() { listing_fault = nullptr; }
};

TEST_F(ScanTest, AListingThatBreaksOffMarksItsFolderUnknown) {
    for (auto n : {"a.txt", "b.txt", "c.txt", "Work/x.txt", "Work/y.txt", "Work/z.txt"}) write(n, "x");
    {
        ListingFault fault("Work", 1);
        LocalSnapshot s = scan_ok();
        EXPECT_TRUE(s.is_unknown(*RelPath::parse("Work")));
        // One of the three names was read before the error, but which one depends on the order of
        // the listing. Each must be unknown, since the ones not reached cannot be told from
        // deleted ones.
        for (auto n : {"Work/x.txt", "Work/y.txt", "Work/z.txt"}) EXPECT_TRUE(s.is_unknown(*RelPath::parse(n))) << n;
        EXPECT_FALSE(s.is_unknown(*RelPath::parse("a.txt")));
        EXPECT_TRUE(s.get(*RelPath::parse("c.txt")));
    }
    {
        // The notes folder itself: nothing is known of the notes not listed.
        ListingFault fault("", 2);
        // With the root's listing broken off there is no parent to mark as unknown, so the scan
        // fails as a whole instead of returning the two names it got.
        auto r = scan(root, {}, 100);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "cannot list notes folder " + root.string());
    }
}

TEST_F(ScanTest, LinksAreUnknownAndListed) {
    write("real/keep.txt", "x");
    fs::create_directories(root.parent_path() / (root.filename().string() + "-outside"));
    // Lies beside the root and not in it, so TearDown does not remove it and the test has to.
    const fs::path outside = root.parent_path() / (root.filename().string() + "-outside");
    write("Work/inner.txt", "x");
    fs::remove_all(root / "Work");
    fs::create_directory_symlink(outside, root / "Work");
    fs::create_symlink(root / "real/keep.txt", root / "real/link.txt");
    LocalSnapshot s = scan_ok();
    std::vector<std::string> links;
    for (auto& p : s.links) links.push_back(p.str());
    std::sort(links.begin(), links.end());
    EXPECT_EQ(links, (std::vector<std::string>{"Work", "real/link.txt"}));
    // Work/new.txt exists nowhere, but its path leads through a link that is not followed, so the
    // scan cannot say it is missing.
    for (auto n : {"Work", "Work/new.txt", "real/link.txt"}) EXPECT_TRUE(s.is_unknown(*RelPath::parse(n))) << n;
    EXPECT_FALSE(s.is_unknown(*RelPath::parse("real/keep.txt")));
    EXPECT_FALSE(s.get(*RelPath::parse("Work")));
    fs::remove_all(outside);
}

// The cached digests are texts no hashing could give, so the digest of an item tells whether its
// row was used. Each file but a.txt breaks one condition and must be hashed again.
TEST_F(ScanTest, CacheUsedOnlyForExactPathSizeInodeAndNonZeroTime) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) write(name, "abc");
    database::CachedHash fake{};
    fake.size = 3;
    fake.sha256 = "cached-sha";
    fake.md5 = "cached-md5";
    HashCache cache;
    // Fills in the time and inode the file has now and returns a copy, so each row starts as a
    // full match and the lines below spoil one thing at a time.
    const auto as_found = [&](const char* name) {
        fake.mtime_ns = mtime_ns(root / name);
        fake.inode = inode(root / name);
        return fake;
    };
    cache["a.txt"] = as_found("a.txt");  // hit
    cache["B.txt"] = as_found("b.txt");  // other letter case: miss
    ::utimensat(AT_FDCWD, (root / "c.txt").c_str(), std::array<timespec, 2>{timespec{0, 0}, timespec{0, 0}}.data(), 0);
    cache["c.txt"] = as_found("c.txt");  // zero time never trusted
    cache["d.txt"] = as_found("d.txt");
    cache["d.txt"].inode = inode(root / "a.txt");  // another file's inode: miss
    cache["e.txt"] = as_found("e.txt");
    cache["e.txt"].inode = 0;  // a row from before inodes were kept: miss
    LocalSnapshot s = scan_ok(cache);
    EXPECT_EQ(s.get(*RelPath::parse("a.txt"))->sha256, "cached-sha");
    for (const char* fresh : {"b.txt", "c.txt", "d.txt", "e.txt"})
        EXPECT_EQ(s.get(*RelPath::parse(fresh))->sha256, utils::hash_bytes("abc").sha256) << fresh;
    // Hits and misses alike leave a row for the next scan. It must carry the inode found on disk,
    // which also replaces the wrong one of d.txt and the zero of e.txt.
    ASSERT_EQ(cache_rows(s).size(), 5u);
    for (const auto& [path, row] : cache_rows(s)) EXPECT_EQ(row.inode, inode(root / path)) << path;
}

TEST_F(ScanTest, MissingNotesFolderIsAnError) {
    auto r = scan(root / "nope", {}, 100);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "notes folder " + (root / "nope").string() + " is missing");
    write("file", "x");
    // A plain file in the place of the notes folder is refused too.
    EXPECT_FALSE(scan(root / "file", {}, 100).ok());
}

TEST_F(ScanTest, EmptyFolderGivesEmptySnapshot) {
    LocalSnapshot s = scan_ok();
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(cache_rows(s).empty());
}

// Runs `check` without the power to ignore permissions: in a child that
// drops to an unprivileged user when the tests run as root. `check`
// returns an empty text on success, else what went wrong.
void without_privileges(const std::function<std::string()>& check) {
    // The check may run in a child process, where a failed EXPECT would not reach this one. That
    // is why the checks hand back a text and are judged here.
    const std::string err = velmora::testing::run_without_privileges(check);
    EXPECT_TRUE(err.empty()) << err;
}

TEST_F(ScanTest, UnreadableItemsAreRecordedNotDropped) {
    write("locked/inner.txt", "x");
    write("secret.txt", "x");
    write("fine.txt", "x");
    // The unprivileged user must be able to enter and list the root, or the scan would fail there
    // before reaching the locked items.
    fs::permissions(root, fs::perms::all);
    fs::permissions(root / "locked", fs::perms::none);
    fs::permissions(root / "secret.txt", fs::perms::none);
    without_privileges([&]() -> std::string {
        auto r = scan(root, {}, 100);
        if (!r.ok()) return r.error().full();
        const LocalSnapshot& s = *r;
        std::vector<std::string> unreadable;
        for (auto& p : s.unreadable) unreadable.push_back(p.str());
        std::sort(unreadable.begin(), unreadable.end());
        if (unreadable != std::vector<std::string>{"locked", "secret.txt"}) return "unreadable list wrong";
        if (!s.is_unknown(*RelPath::parse("locked/inner.txt"))) return "inside a locked folder is not unknown";
        if (!s.is_unknown(*RelPath::parse("SECRET.txt"))) return "unknown ignores letter case";
        if (s.is_unknown(*RelPath::parse("fine.txt")) || !s.get(*RelPath::parse("fine.txt"))) return "fine.txt";
        if (s.get(*RelPath::parse("secret.txt"))) return "an unreadable file is listed as an item";
        // The folder's name comes from listing its parent, so it is an item and at the same time
        // unknown inside.
        if (!s.get(*RelPath::parse("locked"))) return "the locked folder itself is an item";
        // Each one is told to the user, with the system's reason.
        std::vector<std::string> told;
        for (const Notice& n : s.notices)
            if (n.kind == NoticeKind::Unreadable) told.push_back(n.path + ": " + n.detail);
        std::sort(told.begin(), told.end());
        // One notice for the folder and none for inner.txt, whose name the scan never got to see.
        const std::vector<std::string> want{"locked: Permission denied", "secret.txt: Permission denied"};
        if (told != want) return "notices: " + ::testing::PrintToString(told);
        return "";
    });
}

// Items left out of the snapshot for what they are, each with one notice
// naming it; nothing that is synced gives one.
// Taking away read permission leaves size and modification time as they
// were: cached digests do not make an unreadable note readable.
TEST_F(ScanTest, ANoteWithCachedDigestsThatCannotBeReadIsUnreadable) {
    write("secret.txt", "x");
    HashCache cache;
    const LocalSnapshot first = scan_ok();
    // Hands the rows of the first scan to the second, so that path, size, time and inode match and
    // only the missing permission can keep the note out.
    for (const auto& [path, row] : cache_rows(first)) cache.emplace(path, row);
    ASSERT_EQ(cache.count("secret.txt"), 1u);
    fs::permissions(root, fs::perms::all);
    fs::permissions(root / "secret.txt", fs::perms::none);
    without_privileges([&]() -> std::string {
        auto r = scan(root, cache, 100);
        if (!r.ok()) return r.error().full();
        if (r->get(*RelPath::parse("secret.txt"))) return "listed as an item from its cached digests";
        if (r->unreadable.size() != 1 || r->unreadable[0].str() != "secret.txt") return "not recorded as unreadable";
        if (r->notices.size() != 1 || r->notices[0].detail != "Permission denied") return "not told";
        return "";
    });
}

// The same for notes of the scanning user's own: only the owner's read bit
// counts for the owner, whatever the group and others may do.
TEST_F(ScanTest, OwnNotesWithCachedDigestsAreReadableOnlyByTheOwnersBit) {
    struct Row {
        const char* name;
        // The rights are chosen by class, not added up: with group and others allowed to read but
        // not the owner, the owner is refused.
        fs::perms mode;
        bool readable;
    };
    const std::vector<Row> rows = {
        {"rw.txt", fs::perms::owner_read | fs::perms::owner_write, true},
        {"read-only.txt", fs::perms::owner_read, true},
        {"write-only.txt", fs::perms::owner_write, false},
        {"others-only.txt", fs::perms::group_read | fs::perms::others_read, false},
        {"none.txt", fs::perms::none, false},
    };
    fs::permissions(root, fs::perms::all);
    without_privileges([&]() -> std::string {
        // Written inside the check so that the files belong to the user who scans; files made
        // outside could belong to root, and other bits would count.
        for (const Row& row : rows) std::ofstream(root / row.name, std::ios::binary) << row.name;
        HashCache cache;
        auto first = scan(root, cache, 100);
        if (!first.ok()) return first.error().full();
        for (const auto& [path, hash] : cache_rows(*first)) cache.emplace(path, hash);
        // Taken away only after the first scan, which has to read each file to get its digests.
        for (const Row& row : rows) fs::permissions(root / row.name, row.mode);
        auto r = scan(root, cache, 100);
        if (!r.ok()) return r.error().full();
        std::string wrong;
        for (const Row& row : rows) {
            const RelPath path = *RelPath::parse(row.name);
            const bool listed = r->get(path) != nullptr;
            // A readable note must be listed and not unknown, an unreadable one the other way
            // round. For write-only.txt, being listed or not being unknown is each enough to
            // report it.
            if (listed != row.readable || r->is_unknown(path) == row.readable) wrong += std::string(row.name) + " ";
        }
        return wrong.empty() ? "" : "wrong readability: " + wrong;
    });
}

// An item half-way through a case-only rename waits in a parking folder
// beside its place: it is neither an item nor missing, and everything
// below it is unknown too, under either spelling.
TEST_F(ScanTest, AnItemParkedByACaseOnlyRenameIsInFlight) {
    // The parked item stands for the path it has without the parking folder: this file is
    // Work/Plan.txt, and the one below belongs to Trip at the top.
    write("Work/.velm-case-0123456789abcdef0123456789abcdef/Plan.txt", "the plan");
    write(".velm-case-fedcba9876543210fedcba9876543210/Trip/day.txt", "day");
    write("keep.txt", "keep");
    LocalSnapshot s = scan_ok();
    std::vector<std::string> in_flight;
    for (const auto& p : s.in_flight) in_flight.push_back(p.str());
    std::sort(in_flight.begin(), in_flight.end());
    // A parked folder is recorded by itself: Trip is listed, Trip/day.txt is not, though paths
    // below it are unknown as well.
    EXPECT_EQ(in_flight, (std::vector<std::string>{"Trip", "Work/Plan.txt"}));
    for (const char* p : {"Work/plan.txt", "Work/PLAN.TXT", "trip", "Trip/day.txt", "TRIP/other.txt"})
        EXPECT_TRUE(s.is_unknown(*RelPath::parse(p))) << p;
    EXPECT_FALSE(s.is_unknown(*RelPath::parse("keep.txt")));
    // Work itself was read, but it holds something unknown, and whoever acts on the whole folder
    // can ask for that.
    EXPECT_TRUE(s.has_unknown_within(*RelPath::parse("work")));
    EXPECT_FALSE(s.get(*RelPath::parse("Work/Plan.txt")));
    EXPECT_TRUE(s.get(*RelPath::parse("keep.txt")));
    EXPECT_TRUE(s.notices.empty()) << "nothing to tell: the rename is finished at the next start";
}

TEST_F(ScanTest, ItemsLeftOutAreEachNoticedOnce) {
    write("fine.txt", "x");
    write("Notes/Readme.txt", "one");
    write("Notes/README.txt", "two");
    write(std::string("bad\xff.txt"), "x");
    // Only the folder's own name is at fault, and it gives the one notice; inner.txt is not told
    // separately.
    write(std::string("Odd\xfe/inner.txt"), "x");
    write("back\\slash.txt", "x");
    LocalSnapshot s = scan_ok();

    std::vector<std::string> told;
    for (const Notice& n : s.notices) told.push_back(std::string(notice_kind_text(n.kind)) + " " + n.path);
    std::sort(told.begin(), told.end());
    const std::string loser = s.case_clashes.at(0).str();
    // A byte that is not valid UTF-8 is shown as the replacement character, EF BF BD in UTF-8, so
    // bad\xff.txt is told as "bad", that character and ".txt". The list is in byte order, which
    // puts "Odd" before "bad". The backslash name is missing here because it is synced like any
    // other.
    const std::vector<std::string> want{"case_clash " + loser, "name_not_text Odd\xef\xbf\xbd",
                                        "name_not_text bad\xef\xbf\xbd.txt"};
    EXPECT_EQ(told, want);
    const Notice& clash = *std::find_if(s.notices.begin(), s.notices.end(),
                                        [](const Notice& n) { return n.kind == NoticeKind::CaseClash; });
    // The notice is filed under the loser and its detail names the spelling that was kept,
    // whichever of the two that is.
    EXPECT_EQ(clash.detail, loser == "Notes/README.txt" ? "Notes/Readme.txt" : "Notes/README.txt");
    // A backslash is part of a name like any other character.
    const LocalItem* back = s.get(*RelPath::from_stored("back\\slash.txt"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path.str(), "back\\slash.txt");
    // Depth 0 shows that the name was taken as one part and not split at the backslash.
    EXPECT_EQ(back->path.depth(), 0u);
}

TEST_F(ScanTest, UnlistableNotesFolderIsAnError) {
    write("a.txt", "x");
    // Without the read bit the folder can be entered but not listed. It exists and is a folder, so
    // this is another failure than a missing one, and it must not pass for an empty folder.
    fs::permissions(root, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec);
    without_privileges([&]() -> std::string { return scan(root, {}, 100).ok() ? "scan succeeded" : ""; });
}

}  // namespace
}  // namespace velmora::sync::local_scan
