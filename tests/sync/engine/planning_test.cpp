// Planning passes, the pending count, and the failed-action filter.
#include "sync/engine/engine_fixture.hpp"
#include "sync/database/move_journal.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::Action;
using planner::ActionKind;

// Local notes and the same notes in Drive, linked by one run.
struct Planning : EngineFixture {
    std::string root_id;
    void synced(const std::vector<std::pair<std::string, std::string>>& notes_and_texts) {
        root_id = root();
        for (const auto& [name, text] : notes_and_texts) {
            write(name, text);
            emu.add_file(name, root_id, text);
        }
        auto report = engine->sync(false);
        ASSERT_TRUE(report) << report.error();
        ASSERT_EQ(report->failed, 0u);
        ASSERT_EQ(entries().size(), notes_and_texts.size());
    }

    using KindsAndPaths = std::vector<std::pair<ActionKind, std::string>>;
    // One planning pass, as a run makes it.
    KindsAndPaths planned_kinds_and_paths() {
        auto planned = steps(*engine).make_plan(root_id, true);
        EXPECT_TRUE(planned) << planned.error();
        KindsAndPaths out;
        if (planned)
            for (const auto& a : planned->first.actions) out.emplace_back(a.kind, a.path.str());
        return out;
    }
};

TEST_F(Planning, PendingCountBeforeTheFirstSyncCountsScannedItems) {
    engine = make_engine(10);
    write("a.txt", "1");
    write("sub/b.txt", "2");
    write("big.txt", "more than ten bytes");
    auto n = engine->pending_count();
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 3u);  // two notes and the folder; the large note is not counted
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(Planning, PendingCountAfterASyncCountsChangesForDrive) {
    synced({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
    emu.add_file("start.txt", root_id, "Drive's own start note");
    ASSERT_TRUE(steps(*engine).refresh_remote(root_id));
    write("start.txt", "Welcome!");
    write("a.txt", "edited");
    fs::remove(notes / "b.txt");
    emu.clear_requests();
    auto n = engine->pending_count();
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 2u);  // PushContent a.txt, TrashRemote b.txt
    EXPECT_TRUE(emu.requests().empty());
    EXPECT_EQ(test::read_file(notes / "start.txt"), "Welcome!");  // never replaced by the count
}

TEST_F(Planning, ScanFailureKeepsTheReplayedMoves) {
    synced({{"a.txt", "A"}});
    ASSERT_TRUE(database::record_local_move(db(), rp("a.txt"), rp("renamed.txt")));
    fs::remove_all(notes);
    auto planned = steps(*engine).make_plan(root_id, true);
    ASSERT_FALSE(planned);
    EXPECT_TRUE(planned.error().is_local());
    EXPECT_EQ(entries().at(0).local_path.str(), "renamed.txt");
}

TEST_F(Planning, CaseClashesAreWarnedInTheProgramLogOnly) {
    root_id = root();
    write("Note.txt", "1");
    write("note.txt", "2");
    if (!fs::exists(notes / "Note.txt") || !fs::exists(notes / "note.txt")) GTEST_SKIP() << "case-insensitive file system";
    auto planned = steps(*engine).make_plan(root_id, true);
    ASSERT_TRUE(planned) << planned.error();
    EXPECT_EQ(planned->second.case_clashes.size(), 1u);
    for (const auto& r : log_rows()) EXPECT_EQ(r.message.find("letter case"), std::string::npos) << r.message;
}

// The entries that follow notes moved or renamed outside the program are
// compared with the scan at their new places in the same pass: a move
// stays a move, never a trashing beside an upload.
TEST_F(Planning, AnOutsideMoveIsPlannedAtItsNewPlaceInTheSamePass) {
    synced({{"a.txt", "A"}, {"c.txt", "C"}, {"d.txt", "D"}, {"e.txt", "E"}});
    fs::rename(notes / "a.txt", notes / "z.txt");
    write("c.txt", "edited");
    fs::remove(notes / "d.txt");
    EXPECT_EQ(planned_kinds_and_paths(), (KindsAndPaths{{ActionKind::MoveRemote, "z.txt"},
                                                        {ActionKind::PushContent, "c.txt"},
                                                        {ActionKind::TrashRemote, "d.txt"}}));
}

TEST_F(Planning, AnOutsideRenameOfLetterCaseIsPlannedAtTheNewSpellingInTheSamePass) {
    synced({{"b.txt", "B"}, {"e.txt", "E"}});
    fs::rename(notes / "b.txt", notes / "B.TXT");
    EXPECT_EQ(planned_kinds_and_paths(), (KindsAndPaths{{ActionKind::MoveRemote, "B.TXT"}}));
}

TEST(DropFailedActions, KeepsOrderAndDropsOnlyFailedKeys) {
    const char* names[] = {"a", "b", "c"};
    std::vector<Action> actions;
    for (const char* n : names) actions.push_back(Action{.path = rp(n), .kind = ActionKind::Upload});
    auto same = actions;
    drop_failed_actions(same, {});
    ASSERT_EQ(same.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(same[i].path.str(), names[i]);
    drop_failed_actions(same, {actions[1].key()});
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0].path.str(), "a");
    EXPECT_EQ(same[1].path.str(), "c");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
