// Trees the walk of a scan must read whole whatever their shape: a folder
// whose listing takes more than one read, a tree deeper than a path can be
// named, names beyond ASCII beside names that are not text, a folder
// that cannot be listed among others that can, and a large folder whose
// files' metadata is read ahead of their visits. A second scan, with the
// first one's digests as its cache, finds the same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"
#include "sync/local_scan.hpp"

namespace velmora::sync::local_scan {
namespace {

namespace fs = std::filesystem;
using notes::paths::RelPath;

// What a scan of one tree must find.
struct Expected {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> unreadable;
    std::size_t names_not_text = 0;
};

// Folders below `root` whose path text is longer than PATH_MAX, made one
// level at a time relative to the one above, with a note at the bottom.
std::string deep_chain(const fs::path& root, Expected& want) {
    const std::string level(230, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string rel;
    for (int depth = 0; rel.size() <= PATH_MAX; ++depth) {
        const std::string name = level + std::to_string(depth);
        if (fd < 0 || ::mkdirat(fd, name.c_str(), 0755) != 0) return "cannot make " + rel + "/" + name;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        rel += (rel.empty() ? "" : "/") + name;
        want.folders.push_back(rel);
    }
    const int note = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool written = note >= 0 && ::write(note, "deep", 4) == 4;
    if (note >= 0) ::close(note);
    ::close(fd);
    if (!written) return "cannot write the bottom note";
    want.files.push_back(rel + "/bottom.txt");
    return "";
}

// Removes a tree made by deep_chain, which is too deep to be removed by path.
void remove_deep(const fs::path& root) {
    const std::function<void(int)> empty_out = [&](int dir_fd) {
        for (int depth = 0;; ++depth) {
            const std::string name = std::string(230, 'd') + std::to_string(depth);
            const int next = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            if (next < 0) break;
            ::unlinkat(next, "bottom.txt", 0);
            empty_out(next);
            ::close(next);
            ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
        }
    };
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    empty_out(fd);
    ::close(fd);
}

struct Shape {
    const char* name;
    // Makes the tree below the given folder and says what a scan finds;
    // a nonempty text when the tree could not be made.
    std::function<std::string(const fs::path&, Expected&)> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"ListedInSeveralReads",
         [](const fs::path& root, Expected& want) {
             want.folders = {"Big", "Big/sub"};
             for (int i = 0; i < 700; ++i) {
                 std::string name = "Big/note-" + std::to_string(i) + "-" + std::string(100, 'n') + ".txt";
                 test::write_file(root / name, std::to_string(i));
                 want.files.push_back(std::move(name));
             }
             test::write_file(root / "Big/sub/inner.txt", "inner");
             want.files.push_back("Big/sub/inner.txt");
             return std::string();
         }},
        // The metadata of a large folder's files is read a window of
        // entries ahead, on several threads: subfolders walked between
        // them, links, other kinds of entry and an unreadable file fall
        // anywhere in the listing's order, across the windows.
        {"LargeFolderWithEveryKindOfEntry",
         [](const fs::path& root, Expected& want) {
             want.folders = {"Big"};
             for (int i = 0; i < 1300; ++i) {
                 std::string name = "Big/" + std::to_string(i) + ".txt";
                 test::write_file(root / name, std::to_string(i * 7));
                 want.files.push_back(std::move(name));
             }
             for (int i = 0; i < 6; ++i) {
                 const std::string folder = "Big/sub" + std::to_string(i);
                 want.folders.push_back(folder);
                 for (int j = 0; j < 30; ++j) {
                     std::string name = folder + "/" + std::to_string(j) + ".txt";
                     test::write_file(root / name, name);
                     want.files.push_back(std::move(name));
                 }
             }
             fs::create_symlink(root / "Big/1.txt", root / "Big/link.txt");
             if (::mkfifo((root / "Big/pipe").c_str(), 0644) != 0) return std::string("cannot make a fifo");
             test::write_file(root / "Big/locked.txt", "locked");
             fs::permissions(root / "Big/locked.txt", fs::perms::none);
             want.unreadable = {"Big/locked.txt"};
             return std::string();
         }},
        {"DeeperThanAPathCanName", deep_chain},
        {"NamesBeyondAsciiAndNotText",
         [](const fs::path& root, Expected& want) {
             want.folders = {"Übersicht", "Übersicht/Tief", "日本語"};
             want.files = {"Übersicht/Ärger.txt", "Übersicht/Tief/筆記.txt", "Übersicht/zuletzt.txt",
                           "日本語/メモ.txt"};
             for (const std::string& f : want.files) test::write_file(root / f, f);
             test::write_file(root / "bad\xff/inner.txt", "x");
             test::write_file(root / "Übersicht/bad\xfe.txt", "x");
             want.names_not_text = 2;
             return std::string();
         }},
        {"UnlistableFolderAmongOthers",
         [](const fs::path& root, Expected& want) {
             want.folders = {"A", "A/locked", "A/open", "B"};
             want.files = {"A/1.txt", "A/open/y.txt", "A/z.txt", "B/w.txt"};
             for (const std::string& f : want.files) test::write_file(root / f, f);
             test::write_file(root / "A/locked/x.txt", "x");
             fs::permissions(root / "A/locked", fs::perms::none);
             want.unreadable = {"A/locked"};
             return std::string();
         }},
    };
    return all;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// What went wrong in `s` against `want` ("" when nothing did).
std::string compare(const LocalSnapshot& s, const Expected& want) {
    std::vector<std::string> folders, files, unreadable;
    for (const auto& [key, item] : s.items) {
        if (key != item.path.key()) return "key " + key + " of " + item.path.str();
        (item.is_folder ? folders : files).push_back(item.path.str());
    }
    for (const RelPath& p : s.unreadable) unreadable.push_back(p.str());
    if (sorted(folders) != sorted(want.folders)) return "folders " + ::testing::PrintToString(sorted(folders));
    if (sorted(files) != sorted(want.files)) return "files " + ::testing::PrintToString(sorted(files));
    if (sorted(unreadable) != sorted(want.unreadable)) return "unreadable " + ::testing::PrintToString(unreadable);
    if (cache_rows(s).size() != want.files.size()) return "cache rows " + std::to_string(cache_rows(s).size());
    const auto not_text = std::count_if(s.notices.begin(), s.notices.end(),
                                        [](const Notice& n) { return n.kind == NoticeKind::NameNotText; });
    if (static_cast<std::size_t>(not_text) != want.names_not_text) return "names not text " + std::to_string(not_text);
    return "";
}

class TreeShapes : public ::testing::TestWithParam<std::size_t> {
protected:
    test::TempDir dir;
    const fs::path& root = dir.path();
    void SetUp() override { fs::permissions(root, fs::perms::all); }
    // Too deep for the folder's own removal, which goes by path.
    void TearDown() override { remove_deep(root); }
};

TEST_P(TreeShapes, AreScannedWhole) {
    const Shape& shape = shapes()[GetParam()];
    Expected want;
    const std::string made = shape.make(root, want);
    ASSERT_EQ(made, "");
    const std::string err = testing::run_without_privileges([&]() -> std::string {
        auto cold = scan(root, {}, 1u << 20);
        if (!cold.ok()) return cold.error().full();
        if (std::string wrong = compare(*cold, want); !wrong.empty()) return "cold scan: " + wrong;
        const auto rows = cache_rows(*cold);
        HashCache cache(rows.begin(), rows.end());
        auto warm = scan(root, cache, 1u << 20);
        if (!warm.ok()) return warm.error().full();
        if (std::string wrong = compare(*warm, want); !wrong.empty()) return "warm scan: " + wrong;
        for (const auto& [key, item] : warm->items) {
            const LocalItem* before = cold->get(item.path);
            if (before == nullptr || before->sha256 != item.sha256 || before->md5 != item.md5)
                return "digests of " + item.path.str();
            if (item.is_folder) continue;
            // Each file carries its own metadata, not that of another entry.
            for (const LocalItem* scanned : {before, &item}) {
                struct stat st;
                if (::lstat((root / item.path.str()).c_str(), &st) != 0) continue;  // too deep to name
                if (scanned->size != static_cast<std::uint64_t>(st.st_size) || scanned->inode != st.st_ino)
                    return "size or inode of " + item.path.str();
            }
        }
        return "";
    });
    EXPECT_EQ(err, "");
}

std::string shape_name(const ::testing::TestParamInfo<std::size_t>& info) { return shapes()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Scan, TreeShapes, ::testing::Range<std::size_t>(0, shapes().size()), shape_name);

}  // namespace
}  // namespace velmora::sync::local_scan
