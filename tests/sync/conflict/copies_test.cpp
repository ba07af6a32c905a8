#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "sync/conflict/copies.hpp"

namespace velmora::sync::conflict {
namespace {

namespace fs = std::filesystem;

TEST(OriginalName, CutsAtTheLastMarkerKeepingTheExtension) {
    struct Row {
        const char* name;
        std::optional<std::string> want;
    } rows[] = {
        {"notes_conflict_laptop_20240301_101500.txt", "notes.txt"},
        {"a_conflict_x_conflict_y.md", "a_conflict_x.md"},
        {"notes.txt", std::nullopt},
        {"plan_conflict_pc_1", "plan"},
        {"_conflict_pc_1.txt", ".txt"},
        {"a.b_conflict_c", std::nullopt},  // the marker sits in the extension
        {".bashrc_conflict_pc_1", ".bashrc"},
    };
    for (const Row& r : rows) EXPECT_EQ(original_name(r.name), r.want) << r.name;
}

class ConflictScan : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("velm-conflicts-" + std::to_string(rd()) + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
};

TEST_F(ConflictScan, FindsCopiesSortedAndPairsExistingNotes) {
    write("b/n.txt");
    write("b/n_conflict_pc_20240101_000000.txt");
    write("a_conflict_pc_20240101_000000.txt");          // note deleted
    write("report_conflict_draft.txt");                  // named by hand: still a copy
    write(".hidden_conflict_pc_1");                      // hidden names are walked too
    fs::create_directories(root / "dir");                // original path holds a folder
    write("dir_conflict_pc_1");
    write("plain.txt");
    fs::create_symlink(root / "b/n.txt", root / "link_conflict_pc_1.txt");
    std::vector<ConflictCopy> copies = scan_conflict_copies(root);
    std::vector<std::string> got;
    for (const auto& c : copies) got.push_back(c.path.str() + " -> " + (c.original ? c.original->str() : "none"));
    EXPECT_EQ(got, (std::vector<std::string>{
                       ".hidden_conflict_pc_1 -> none",
                       "a_conflict_pc_20240101_000000.txt -> none",
                       "b/n_conflict_pc_20240101_000000.txt -> b/n.txt",
                       "dir_conflict_pc_1 -> none",
                       "report_conflict_draft.txt -> none",
                   }));
}

TEST_F(ConflictScan, MissingFolderGivesNothing) { EXPECT_TRUE(scan_conflict_copies(root / "nope").empty()); }

}  // namespace
}  // namespace velmora::sync::conflict
