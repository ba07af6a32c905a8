// A scan with the digests of an earlier scan as its cache finds exactly
// what a scan without a cache finds, whatever changed in between. Every
// note here has the same size and time, so the cache is trusted for any
// path it holds a row of: a row found under another path would show.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "sync/local_scan.hpp"

namespace velmora::sync::local_scan {
namespace {

namespace fs = std::filesystem;

// Every note: 9 bytes of its own, one fixed time.
void note(const fs::path& root, const std::string& rel, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "note-%04d", n);
    test::write_file(root / rel, text);
    const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
    ::utimensat(AT_FDCWD, (root / rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A snapshot as text, item by item, with what it left out and its cache rows.
std::map<std::string, std::string> seen(const LocalSnapshot& s) {
    std::map<std::string, std::string> out;
    for (const auto& [key, item] : s.items)
        out["item " + key] = item.path.str() + (item.is_folder ? " folder " : " file ") + std::to_string(item.size) +
                             " " + std::to_string(item.mtime_ns) + " " + item.sha256.str() + " " + item.md5.str();
    for (const auto& clash : s.case_clashes) out["clash " + clash.str()] = "";
    for (const auto& [path, row] : cache_rows(s))
        out["row " + std::string(path)] = row.sha256.str() + " " + row.md5.str() + " " + std::to_string(row.mtime_ns);
    return out;
}

struct Change {
    const char* name;
    std::function<void(const fs::path&)> apply;
};

const std::vector<Change>& changes() {
    static const std::vector<Change> all = {
        {"NoteRenamed", [](const fs::path& r) { fs::rename(r / "A/one.txt", r / "A/renamed.txt"); }},
        {"NoteMovedToAnotherFolder", [](const fs::path& r) { fs::rename(r / "A/one.txt", r / "B/one.txt"); }},
        {"NoteDeletedAndOneAdded",
         [](const fs::path& r) {
             fs::remove(r / "A/one.txt");
             note(r, "B/new.txt", 901);
         }},
        {"CaseOnlyRename", [](const fs::path& r) { fs::rename(r / "A/one.txt", r / "A/ONE.txt"); }},
        {"CaseTwinAdded", [](const fs::path& r) { note(r, "A/One.txt", 902); }},
        {"FolderCaseOnlyRename", [](const fs::path& r) { fs::rename(r / "B", r / "b"); }},
        {"NamesBeyondAscii",
         [](const fs::path& r) {
             fs::rename(r / "Übersicht/Ärger.txt", r / "Übersicht/ärger.txt");
             note(r, "Übersicht/Straße.txt", 903);
             note(r, "日本語/新しい.txt", 904);
         }},
        {"FolderReplacedByAFileOfItsName",
         [](const fs::path& r) {
             fs::remove_all(r / "B");
             note(r, "B", 905);
         }},
        {"FileReplacedByAFolderOfItsName",
         [](const fs::path& r) {
             fs::remove(r / "top.txt");
             note(r, "top.txt/inside.txt", 906);
         }},
        {"FolderRenamedWithItsNotes", [](const fs::path& r) { fs::rename(r / "A", r / "Z"); }},
    };
    return all;
}

class WarmScan : public ::testing::TestWithParam<std::size_t> {
protected:
    test::TempDir dir;
    const fs::path& root = dir.path();
};

TEST_P(WarmScan, FindsWhatAScanWithoutCacheFinds) {
    const std::vector<std::string> notes = {"top.txt",         "A/one.txt",          "A/two.txt",
                                            "B/three.txt",     "B/Deep/four.txt",    "Übersicht/Ärger.txt",
                                            "日本語/メモ.txt", "Übersicht/zuletzt.txt"};
    for (std::size_t i = 0; i < notes.size(); ++i) note(root, notes[i], static_cast<int>(i));
    auto cold = scan(root, {}, 1u << 20);
    ASSERT_TRUE(cold.ok()) << cold.error().full();
    const auto rows = cache_rows(*cold);
    ASSERT_EQ(rows.size(), notes.size());
    const HashCache cache(rows.begin(), rows.end());

    changes()[GetParam()].apply(root);
    auto warm = scan(root, cache, 1u << 20);
    auto fresh = scan(root, {}, 1u << 20);
    ASSERT_TRUE(warm.ok() && fresh.ok());
    EXPECT_EQ(seen(*warm), seen(*fresh));
}

std::string change_name(const ::testing::TestParamInfo<std::size_t>& info) { return changes()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Scan, WarmScan, ::testing::Range<std::size_t>(0, changes().size()), change_name);

}  // namespace
}  // namespace velmora::sync::local_scan
