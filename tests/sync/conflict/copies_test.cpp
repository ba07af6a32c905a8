#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "notes/names.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/conflict/gone_copies.hpp"
#include "sync/database.hpp"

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

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.append(s);
    return out;
}

// Copies named the way the sync names them, whose names point at another
// note once parsed: the conflicts row pairs each with its own note, the name
// is used only for a copy without a row, and then only when the name is too
// short to have been cut.
TEST_F(ConflictScan, RowsPairCopiesWhoseNamesMislead) {
    const std::string stamp = "20261215_100405";
    struct Case {
        std::string note;
        std::string device;
        bool may_be_cut;  // the copy's name reaches the name limit
    } cases[] = {
        {repeat("\xE6\xB8\xAC", 66) + ".txt", "Lab Mac", true},  // 202 bytes: even the stem is cut
        {repeat("\xE6\xB8\xAC", 60) + ".txt", "Lab Mac", true},  // cut to the name of another note
        {"plan.txt", repeat("d", 190), true},                       // a long label is cut first
        {"plan.txt", "pc_conflict_2", false},                        // the label holds the marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        fs::remove_all(root);
        fs::create_directories(root / "w");
        const std::string copy_name = notes::paths::conflict_name(c.note, c.device, stamp);
        ASSERT_TRUE(notes::paths::is_valid_name(copy_name)) << copy_name;
        const std::string named = *original_name(copy_name);  // the note the name points at
        write("w/" + c.note);
        write("w/" + copy_name);
        if (named != c.note) write("w/" + named);
        const std::vector<database::ConflictRecord> rows = {
            {.id = 2, .kind = "edit_edit", .path = "w/" + c.note, .copy_path = "w/" + copy_name}};
        const auto find_copy = [&](const std::vector<ConflictCopy>& list) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const ConflictCopy& k) { return k.path.str() == "w/" + copy_name; });
            return it == list.end() ? std::nullopt : std::optional<ConflictCopy>(*it);
        };

        const auto by_row = find_copy(scan_conflict_copies(root, rows));
        ASSERT_TRUE(by_row && by_row->original);
        EXPECT_EQ(by_row->original->str(), "w/" + c.note);
        EXPECT_EQ(by_row->note, by_row->original);
        // Without its row the copy can only be paired by its name; a name
        // that may have been cut is never taken for its note's name.
        const auto by_name = find_copy(scan_conflict_copies(root));
        ASSERT_TRUE(by_name);
        if (c.may_be_cut) {
            EXPECT_FALSE(by_name->original) << by_name->original->str();
            EXPECT_FALSE(by_name->note);
        } else {
            ASSERT_TRUE(by_name->original);
            EXPECT_EQ(by_name->original->str(), "w/" + named);
        }
    }
}

TEST_F(ConflictScan, RowPairsWithANoteThatIsGoneAndNamesEvenAnUnmarkedCopy) {
    write("renamed by hand.txt");
    write("n_conflict_pc_1.txt");
    const std::vector<database::ConflictRecord> rows = {
        {.id = 3, .path = "n.txt", .copy_path = "renamed by hand.txt"},
        {.id = 1, .path = "other.txt", .copy_path = "n_conflict_pc_1.txt"},
        {.id = 2, .path = "x.txt", .copy_path = "missing_conflict_pc_1.txt"},
    };
    auto copies = scan_conflict_copies(root, rows);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].path.str(), "n_conflict_pc_1.txt");
    EXPECT_FALSE(copies[0].original);
    EXPECT_EQ(copies[0].note->str(), "other.txt");
    EXPECT_EQ(copies[1].path.str(), "renamed by hand.txt");
    EXPECT_EQ(copies[1].note->str(), "n.txt");
}

TEST_F(ConflictScan, RowsWhoseCopyIsGoneAreResolved) {
    auto opened = database::open(root / "sync.db");
    ASSERT_TRUE(opened.ok()) << opened.error().full();
    database::Connection db = std::move(*opened);
    const auto p = [](const char* text) { return *notes::paths::RelPath::parse(text); };
    write("n_conflict_pc_1.txt");
    fs::create_directories(root / "folder_conflict_pc_1.txt");
    ASSERT_TRUE(database::add_conflict(db, "edit_edit", p("n.txt"), p("n_conflict_pc_1.txt"), "kept", "pc"));
    ASSERT_TRUE(database::add_conflict(db, "edit_edit", p("m.txt"), p("m_conflict_pc_1.txt"), "deleted", "pc"));
    ASSERT_TRUE(database::add_conflict(db, "edit_edit", p("f.txt"), p("folder_conflict_pc_1.txt"), "a folder", "pc"));
    ASSERT_TRUE(database::add_conflict(db, "delete_local_edit_remote", p("d.txt"), std::nullopt, "notice", "pc"));

    ASSERT_TRUE(resolve_gone_copies(db, root));
    auto open = database::open_conflicts(db);
    ASSERT_TRUE(open.ok());
    std::vector<std::string> left;
    for (const auto& row : *open) left.push_back(row.path);
    EXPECT_EQ(left, (std::vector<std::string>{"d.txt", "n.txt"}));
}

TEST_F(ConflictScan, MissingFolderGivesNothing) { EXPECT_TRUE(scan_conflict_copies(root / "nope").empty()); }

}  // namespace
}  // namespace velmora::sync::conflict
