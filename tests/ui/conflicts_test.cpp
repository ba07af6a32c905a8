// The Resolve conflicts window's state: selection and texts, merges,
// the line comparison, notices, scan results arriving late, and what a
// frame's choice does to the notes folder and the worker.
#include <algorithm>
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "app/app_fixture.hpp"
#include "sync/conflict/merge.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/shell/headless.hpp"

namespace velmora::ui::conflicts {
namespace {

using sync::conflict::ConflictCopy;
using sync::database::ConflictRecord;

class ConflictsTest : public testing::AppFixture {
protected:
    // A copy whose note no longer exists is stored with an empty `original`, so the optional
    // argument decides which of the two kinds is built.
    ConflictCopy copy_of(const std::string& copy, std::optional<std::string> original) {
        ConflictCopy c{rel(copy), std::nullopt};
        if (original) c.original = rel(*original);
        return c;
    }
    // Opens the window over a scan of the notes folder.
    ConflictsWindow& open_window() {
        // Opening only starts the scan, so its result has to be drained before `copies` can be
        // used. The reference returned points into the app's view and dies when `conflicts_view`
        // is reset.
        app->open_conflicts();
        drain_until([&] { return app->conflicts_view && !app->conflicts_view->loading; });
        EXPECT_TRUE(app->conflicts_view && !app->conflicts_view->loading);
        return *app->conflicts_view;
    }
};

TEST_F(ConflictsTest, SelectingReadsBothTextsAndReselectingDropsTheMerge) {
    write("a.txt", "one\nmine\n");
    write("a_conflict_pc_20240101.txt", "one\ntheirs\n");
    write("gone_conflict_pc_20240101.txt", "orphan\n");
    auto& w = open_window();
    // The copy of a.txt comes at index 0 and the orphan at index 1; the selections below depend on
    // that order.
    ASSERT_EQ(w.copies.size(), 2u);
    select_copy(w, 0, paths.notes_dir);
    ASSERT_TRUE(w.texts);
    EXPECT_EQ(w.texts->first, "one\nmine\n");
    EXPECT_EQ(w.texts->second, "one\ntheirs\n");
    EXPECT_EQ(action_buttons(true).back(), ActionButton::Merge);

    // The merge text keeps the shared line "one" once, outside the markers, and puts only the
    // differing lines between them. Calling again builds it afresh, so the Chinese headings
    // replace the English ones.
    start_merge(w, config::Language::En);
    ASSERT_TRUE(w.merge_text);
    EXPECT_EQ(*w.merge_text, "one\n<<<<<<< This device\nmine\n=======\ntheirs\n>>>>>>> Other version\n");
    start_merge(w, config::Language::Zh);
    EXPECT_NE(w.merge_text->find("<<<<<<< 這台電腦\n"), std::string::npos);
    EXPECT_NE(w.merge_text->find(">>>>>>> 另一個版本\n"), std::string::npos);

    // The file changes on disk before the same index is selected again: the new text shows that
    // selecting rereads both files, and the merge begun from the old text must not survive it.
    write("a.txt", "changed\n");
    select_copy(w, 0, paths.notes_dir);
    EXPECT_FALSE(w.merge_text);
    EXPECT_EQ(w.texts->first, "changed\n");

    // A copy whose note is gone: empty text on the left, no merge button.
    select_copy(w, 1, paths.notes_dir);
    EXPECT_FALSE(w.copies[1].original);
    EXPECT_EQ(w.texts->first, "");
    EXPECT_EQ(w.texts->second, "orphan\n");
    auto buttons = action_buttons(false);
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), ActionButton::Merge), 0);

    // Index 7 lies past the two copies, so the call is ignored and the earlier selection stays.
    select_copy(w, 7, paths.notes_dir);
    EXPECT_EQ(w.selected, 1u);
}

TEST(ConflictDiff, LinesInOrderWithPrefixes) {
    using K = DiffKind;
    // Line endings are not part of a compared line, and a final newline adds no empty line after
    // it: "a\r\nb\n" is just "a" and "b".
    EXPECT_EQ(diff_lines("a\r\nb\n", "a\r\nb\n"), (std::vector<DiffLine>{{K::Same, "a"}, {K::Same, "b"}}));
    // A replaced line comes out as its removal followed by the addition. "end" has no newline and
    // still counts as a line.
    EXPECT_EQ(diff_lines("keep\nold\nend", "keep\nnew\nend"),
              (std::vector<DiffLine>{{K::Same, "keep"}, {K::Removed, "old"}, {K::Added, "new"}, {K::Same, "end"}}));
    // An empty text has no lines at all, so nothing is reported as removed here.
    EXPECT_EQ(diff_lines("", "x\n"), (std::vector<DiffLine>{{K::Added, "x"}}));
    EXPECT_TRUE(diff_lines("", "").empty());
    EXPECT_EQ(diff_prefix(K::Same), "  ");
    EXPECT_EQ(diff_prefix(K::Removed), "- ");
    EXPECT_EQ(diff_prefix(K::Added), "+ ");
}

TEST(ConflictNotices, OnlyRowsWithoutCopyInOrder) {
    // Row 2 names a copy and is left out, since it can be handled through that copy. The other two
    // keep the order they came in, 3 before 1, without sorting by id.
    std::vector<ConflictRecord> rows = {
        {.id = 3, .path = "c.txt"},
        {.id = 2, .path = "b.txt", .copy_path = "b_conflict_x_1.txt"},
        {.id = 1, .path = "a.txt", .detail = "deleted here, edited there"},
    };
    auto n = notices(rows);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].id, 3);
    EXPECT_EQ(n[1].id, 1);
}

TEST(ConflictsWindowState, LateScanKeepsOnlyASelectionThatStillNamesTheSameCopy) {
    auto c = [](const char* p) { return ConflictCopy{*notes::paths::RelPath::parse(p), std::nullopt}; };
    ConflictsWindow w;
    w.take_scan({c("b_conflict_x_1.txt"), c("c_conflict_x_1.txt")});
    EXPECT_FALSE(w.loading);
    // The state is set by hand, without files: c_conflict_x_1.txt at index 1 is selected, with
    // texts and a merge in progress that a later scan could wrongly attach to another copy.
    w.selected = 1;
    w.texts.emplace("mine", "theirs");
    w.merge_text = "merged";
    // The selected copy moved to another index: the selection follows it.
    w.take_scan({c("a_conflict_x_1.txt"), c("b_conflict_x_1.txt"), c("c_conflict_x_1.txt")});
    EXPECT_EQ(w.selected, 2u);
    EXPECT_EQ(w.merge_text, "merged");
    // The selected copy is gone: nothing stays selected, so no action can
    // reach another copy with these texts.
    w.take_scan({c("a_conflict_x_1.txt"), c("b_conflict_x_1.txt")});
    EXPECT_FALSE(w.selected);
    EXPECT_FALSE(w.texts);
    EXPECT_FALSE(w.merge_text);
    EXPECT_EQ(w.selected_copy(), nullptr);
}

TEST_F(ConflictsTest, KeepBothResolvesRowsAndLeavesFiles) {
    write("a.txt", "mine\n");
    write("a_conflict_pc_1.txt", "theirs\n");
    // The probe is set up before the window opens, so `take()` can also return commands that
    // opening caused.
    testing::WorkerProbe probe(*app);
    app->sync_view.status()->write([](sync::status::SyncStatus& s) {
        // Rows 5 and 6 both concern a.txt, one with the copy and one without, while row 7 is about
        // another note. Keeping both versions settles the first two, and 7 must stay open.
        s.conflicts = {{.id = 5, .path = "a.txt", .copy_path = "a_conflict_pc_1.txt"},
                       {.id = 6, .path = "a.txt"},
                       {.id = 7, .path = "other.txt"}};
    });
    auto& w = open_window();
    select_copy(w, 0, paths.notes_dir);
    // The choice of a frame has two independent parts: an action with the index of its copy, and
    // the id of a notice to dismiss. Either may be absent.
    carry_out(*app, {std::make_pair(std::size_t{0}, ConflictAction{conflict_action::KeepBoth{}}), std::nullopt});
    std::vector<std::int64_t> resolved;
    std::size_t local_changed = 0;
    for (auto& cmd : probe.take()) {
        if (auto* r = std::get_if<sync::worker::command::ResolveConflict>(&cmd)) resolved.push_back(r->id);
        local_changed += std::holds_alternative<sync::worker::command::LocalChanged>(cmd);
    }
    EXPECT_EQ(resolved, (std::vector<std::int64_t>{5, 6}));
    EXPECT_EQ(local_changed, 1u);
    // The copy leaves the list although its file stays on disk, and the selection and texts go
    // with it.
    EXPECT_TRUE(app->conflicts_view->copies.empty());
    EXPECT_FALSE(app->conflicts_view->selected);
    EXPECT_FALSE(app->conflicts_view->texts);
    EXPECT_TRUE(exists("a_conflict_pc_1.txt"));
    EXPECT_EQ(read("a.txt"), "mine\n");
}

TEST_F(ConflictsTest, SaveMergedWritesTheNoteAndDismissSendsTheRowOnce) {
    write("n.txt", "mine\n");
    write("n_conflict_pc_1.txt", "theirs\n");
    testing::WorkerProbe probe(*app);
    auto& w = open_window();
    select_copy(w, 0, paths.notes_dir);
    start_merge(w, config::Language::En);
    // Both parts are filled in, so one call must save the merge and dismiss row 42. The text
    // written is the one carried by the action, "both\n", and not the template that `start_merge`
    // left in the window.
    carry_out(*app, {std::make_pair(std::size_t{0}, ConflictAction{conflict_action::SaveMerged{"both\n"}}), 42});
    EXPECT_EQ(read("n.txt"), "both\n");
    EXPECT_FALSE(exists("n_conflict_pc_1.txt"));
    auto sent = probe.take();
    ASSERT_FALSE(sent.empty());
    // Opening the window may also ask the worker to close rows whose copy
    // is gone; the dismissal is the one ResolveConflict among the commands.
    auto resolve = std::find_if(sent.begin(), sent.end(), [](const auto& cmd) {
        return std::holds_alternative<sync::worker::command::ResolveConflict>(cmd);
    });
    ASSERT_NE(resolve, sent.end());
    EXPECT_EQ(std::get<sync::worker::command::ResolveConflict>(*resolve).id, 42);
    std::size_t dismissals = 0;
    for (auto& cmd : sent) dismissals += std::holds_alternative<sync::worker::command::ResolveConflict>(cmd);
    EXPECT_EQ(dismissals, 1u);
}

TEST_F(ConflictsTest, ActionBlockedByUnsavedEditsKeepsTheSelection) {
    write("n.txt", "mine\n");
    write("n_conflict_pc_1.txt", "theirs\n");
    auto& w = open_window();
    app->open_file(rel("n.txt"));
    ASSERT_TRUE(app->document.doc());
    // Setting the flag directly stands for unsaved typing in the note. The action is then refused
    // with a message, and the copy, selection and texts remain so that the user can choose again.
    app->document.doc()->dirty = true;
    select_copy(w, 0, paths.notes_dir);
    carry_out(*app, {std::make_pair(std::size_t{0}, ConflictAction{conflict_action::KeepLocal{}}), std::nullopt});
    EXPECT_TRUE(exists("n_conflict_pc_1.txt"));
    EXPECT_NE(dialog_as<app::dialogs::kind::Message>(), nullptr);
    EXPECT_EQ(app->conflicts_view->selected, 0u);
    EXPECT_TRUE(app->conflicts_view->texts);
}

TEST_F(ConflictsTest, ActionOnAnIndexBeyondTheListDoesNothing) {
    write("n.txt", "mine\n");
    write("n_conflict_pc_1.txt", "theirs\n");
    open_window();
    // The list holds one copy, so index 3 matches nothing; neither the file nor the list may
    // change.
    carry_out(*app, {std::make_pair(std::size_t{3}, ConflictAction{conflict_action::KeepLocal{}}), std::nullopt});
    EXPECT_TRUE(exists("n_conflict_pc_1.txt"));
    EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
}

TEST_F(ConflictsTest, WindowDrawsLoadingEmptyAndComparisonFrames) {
    Headless headless;
    write("n.txt", "mine\n");
    write("n_conflict_pc_1.txt", "theirs\n");
    // A row without a copy is what `notices()` picks out, so the window has a notice besides the
    // copy.
    app->sync_view.status()->write([](sync::status::SyncStatus& s) { s.conflicts = {{.id = 1, .path = "x.txt"}}; });
    app->open_conflicts();
    // This frame is drawn before anything is drained, which is why the window is still loading.
    // The later frames show the comparison and then the merge.
    headless.frame([&] { window(*app); });
    EXPECT_TRUE(app->conflicts_view->loading);
    drain(1);
    auto& w = *app->conflicts_view;
    select_copy(w, 0, paths.notes_dir);
    headless.frame([&] { window(*app); });
    start_merge(w, config::Language::En);
    headless.frame([&] { window(*app); });
    EXPECT_TRUE(app->conflicts_view);
}


// The comparison is made when a copy is selected, not in every frame:
// small texts at once, large ones on the background job that reads them
// while the window shows a spinner; a result for an earlier selection is
// dropped.
TEST_F(ConflictsTest, TheComparisonIsMadeOncePerSelection) {
    struct Case {
        const char* name;
        std::size_t lines;
        bool background;
    };
    for (const Case& c : {Case{"small", 3, false}, Case{"large", 20000, true}}) {
        SCOPED_TRACE(c.name);
        Headless headless;
        std::string mine, theirs;
        for (std::size_t i = 0; i < c.lines; ++i) {
            mine += "line " + std::to_string(i) + " as this device has it\n";
            theirs += "line " + std::to_string(i) + (i % 50 == 7 ? " as the other device has it\n" : " as this device has it\n");
        }
        // This guards the test data: if the threshold moves, the case fails here instead of
        // quietly taking the other route.
        ASSERT_EQ(mine.size() + theirs.size() >= app::kBackgroundCompareBytes, c.background);
        write("n.txt", mine);
        write("n_conflict_pc_1.txt", theirs);
        auto& w = open_window();
        // The counter runs on across cases and also counts direct calls of `diff_lines`, so only
        // differences from a reading taken just before are meaningful.
        const std::uint64_t before = app::comparisons_made();
        select_copy(w, 0, paths.notes_dir);
        // Selecting leaves `diff` empty, as checked again further down; for small texts it is this
        // first frame that makes the comparison.
        headless.frame([&] { window(*app); });
        // Large files are read and compared by one background job.
        EXPECT_EQ(w.reading_texts, c.background);
        EXPECT_EQ(w.texts.has_value(), !c.background);
        EXPECT_EQ(w.diff.has_value(), !c.background);
        if (c.background) {
            // The spinner turns in place of the comparison until it arrives.
            headless.frame([&] { window(*app); });
            // ImGui builds a child window's name from its parent's name, its own and an id, so the
            // pane is found by the middle part.
            ImGuiWindow* diff = nullptr;
            for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
                if (std::string_view(win->Name).find("/##diff_") != std::string_view::npos) diff = win;
            ASSERT_TRUE(diff);
            EXPECT_GT(diff->DrawList->VtxBuffer.Size, 0);
            // Content less than two lines tall means that the rows of the comparison have not been
            // laid out, only the spinner.
            EXPECT_LT(diff->ContentSize.y, 2 * ImGui::GetTextLineHeightWithSpacing());
            // The spinner must ask for another frame within 0.1 seconds, or it would stand still
            // without input. No request at all becomes 1e9 and fails.
            EXPECT_LE(toolkit->repaint_delay(0).value_or(1e9), 0.1);
            drain(1);
            EXPECT_FALSE(w.reading_texts);
            EXPECT_TRUE(w.texts);
        }
        ASSERT_TRUE(w.diff);
        EXPECT_EQ(app::comparisons_made(), before + 1);
        for (int i = 0; i < 20; ++i) headless.frame([&] { window(*app); });
        EXPECT_EQ(app::comparisons_made(), before + 1);
        EXPECT_EQ(*w.diff, diff_lines(mine, theirs));  // one more, made here
        // The direct call above raised the counter, so a new starting value is needed before
        // selecting again.
        const std::uint64_t made = app::comparisons_made();
        // Selecting again compares again, once.
        select_copy(w, 0, paths.notes_dir);
        EXPECT_FALSE(w.diff);
        for (int i = 0; i < 5; ++i) headless.frame([&] { window(*app); });
        // The small case has no background result to wait for, hence zero.
        drain(c.background ? 1 : 0);
        EXPECT_TRUE(w.diff);
        EXPECT_EQ(app::comparisons_made(), made + 1);
        // A manual merge of large texts starts from a text built in the
        // background, a spinner in its place meanwhile.
        start_merge(w, config::Language::En);
        headless.frame([&] { window(*app); });
        EXPECT_EQ(w.preparing_merge, c.background);
        EXPECT_EQ(w.merge_text.has_value(), !c.background);
        drain(c.background ? 1 : 0);
        ASSERT_TRUE(w.merge_text);
        EXPECT_FALSE(w.preparing_merge);
        EXPECT_EQ(*w.merge_text, sync::conflict::merge_template(mine, theirs, "This device", "Other version"));
        // The view is dropped so that the next case opens a new one over its own files. `w` refers
        // into it and must not be used after this.
        app->conflicts_view.reset();
    }
}

TEST(ConflictsWindowState, AComparisonForAnEarlierSelectionIsDropped) {
    ConflictsWindow w;
    w.take_scan({ConflictCopy{*notes::paths::RelPath::parse("a_conflict_x_1.txt"), std::nullopt}});
    w.selected = 0;
    w.texts.emplace("a\n", "b\n");
    w.forget_comparison();
    // `forget_comparison` gives the selection a new number. The number kept here stands for a job
    // started now, and the second call makes it out of date.
    const std::uint64_t first = w.selection;
    w.comparing = true;
    w.forget_comparison();  // another selection meanwhile
    w.comparing = true;
    // The stale result must leave `comparing` set as well, because the comparison for the newer
    // selection is still awaited; clearing it would end the wait too early.
    w.take_diff(first, {{DiffKind::Same, "stale"}});
    EXPECT_FALSE(w.diff);
    EXPECT_TRUE(w.comparing);
    // With the current number the result is accepted: "a" removed and "b" added make two lines,
    // and the wait ends.
    w.take_diff(w.selection, diff_lines("a\n", "b\n"));
    ASSERT_TRUE(w.diff);
    EXPECT_EQ(w.diff->size(), 2u);
    EXPECT_FALSE(w.comparing);
}

}  // namespace
}  // namespace velmora::ui::conflicts
