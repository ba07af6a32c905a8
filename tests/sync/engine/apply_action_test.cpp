// The action frame: vanished entries, Forget with and without a conflict
// note, and actions that lack what their kind needs.
#include <gtest/gtest.h>

#include "engine_fixture.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::ActionKind;
using planner::ConflictKind;

// The kind, MD5 and size are left at their defaults. The base hash has two characters, fewer than
// any SHA-256 digest, so no file content can match it.
database::Entry stored_entry(const std::string& uid, const std::string& remote_id, std::string_view path) {
    database::Entry e{.uid = uid, .local_path = rp(path), .remote_id = remote_id};
    e.base_parent_id = "root-id";
    e.base_name = std::string(rp(path).file_name());
    e.base_sha256 = "00";
    e.last_synced_at = "2026-01-01T00:00:00.000Z";
    return e;
}

// uid and remote_id are optional so that a test can leave either out and see how the frame treats
// an incomplete action.
planner::Action make_action(ActionKind kind, std::string_view path, std::optional<std::string> uid,
                            std::optional<std::string> remote_id, std::optional<ConflictKind> note = std::nullopt) {
    return planner::Action{.path = rp(path), .uid = uid, .remote_id = remote_id, .conflict = note, .kind = kind};
}

// Runs single actions through apply_action, without a planning pass, so each test decides exactly
// which entry, mirror row and note the action meets.
struct ActionFrame : EngineFixture {
    std::vector<database::ConflictRecord> conflicts() {
        auto rows = database::open_conflicts(db());
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::ConflictRecord>{};
    }
    planner::Action forget_action(std::optional<ConflictKind> note) {
        return make_action(ActionKind::Forget, "notes/a.txt", "u1", "r1", note);
    }
};

// The path of the action belongs to a live entry, "other", while its uid "gone" matches no row.
// Skipping therefore shows that the entry is looked up by uid; a lookup by path would find "other"
// and could touch its file.
TEST_F(ActionFrame, ActionWhoseEntryVanishedIsSkippedUntouchedForEveryKind) {
    write("a.txt", "local");
    ASSERT_TRUE(database::upsert_entry(db(), stored_entry("other", "r-other", "a.txt")));
    const auto requests_before = emu.requests().size();
    const auto entries_before = entries();
    // The loop turns numbers into kinds, so it relies on the enum running from 0 to DeleteLocal
    // without gaps. A kind added after DeleteLocal is not covered until the bound moves.
    for (int k = 0; k <= static_cast<int>(ActionKind::DeleteLocal); ++k) {
        const auto a = make_action(static_cast<ActionKind>(k), "a.txt", "gone", "r-gone");
        SyncReport report;
        auto out = steps(*engine).apply_action("root-id", a, report);
        ASSERT_TRUE(out) << planner::name(a.kind);
        EXPECT_EQ(*out, ActionOutcome::Skipped) << planner::name(a.kind);
        EXPECT_TRUE(report.changed.empty());
        EXPECT_EQ(report.conflicts + report.uploaded + report.downloaded + report.moved, 0u);
    }
    // The request count was taken before the loop, so equality covers all kinds together: not even
    // a read went to Drive.
    EXPECT_EQ(emu.requests().size(), requests_before);
    EXPECT_EQ(entries(), entries_before);
    EXPECT_TRUE(log_rows().empty());
    EXPECT_EQ(test::read_file(notes / "a.txt"), "local");
}

// No mirror row and no file exist here, so dropping the entry depends on neither of them.
TEST_F(ActionFrame, ForgetWithoutNoteDropsTheEntryOnly) {
    ASSERT_TRUE(database::upsert_entry(db(), stored_entry("u1", "r1", "notes/a.txt")));
    SyncReport report;
    auto out = steps(*engine).apply_action("root-id", forget_action(std::nullopt), report);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(conflicts().empty());
    EXPECT_EQ(report.conflicts, 0u);
    EXPECT_TRUE(report.changed.empty());
    EXPECT_TRUE(log_rows().empty());
}

// The third case repeats the note of the first but has no mirror row. The two differ just in the
// device, which shows that it is read from the mirror and may be missing without stopping the
// action.
TEST_F(ActionFrame, ForgetWithNoteRecordsTheConflictWithItsDetailAndDevice) {
    struct Case {
        ConflictKind note;
        std::string detail;
        bool has_item;
    };
    const Case cases[] = {
        {ConflictKind::DeleteLocalEditRemote, messages::Msg::detail_deleted_here_edited_there(config::Language::En),
         true},
        {ConflictKind::EditLocalDeleteRemote, messages::Msg::detail_edited_here_deleted_there(config::Language::En),
         true},
        {ConflictKind::DeleteLocalEditRemote, messages::Msg::detail_deleted_here_edited_there(config::Language::En),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(planner::as_str(c.note)) + (c.has_item ? " with item" : " without item"));
        // The Forget of the previous case deleted this entry, so each case has to store it again.
        ASSERT_TRUE(database::upsert_entry(db(), stored_entry("u1", "r1", "notes/a.txt")));
        if (c.has_item) {
            database::RemoteItem item;
            item.id = "r1";
            item.name = "a.txt";
            item.parent_id = "p";
            item.mime = "text/plain";
            item.device = "Laptop";
            ASSERT_TRUE(database::upsert_remote_item(db(), item));
        } else {
            // The row "r1" from the earlier cases would otherwise still supply "Laptop" as the
            // device.
            ASSERT_TRUE(database::delete_remote_item(db(), "r1"));
        }
        // Conflict rows pile up over the cases (0, 1, then 2 before the action), so the check
        // below is for one more row and not for a fixed count.
        const auto conflicts_before = conflicts().size();
        SyncReport report;
        auto out = steps(*engine).apply_action("root-id", forget_action(c.note), report);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, ActionOutcome::Done);
        EXPECT_TRUE(entries().empty());
        auto rows = conflicts();
        ASSERT_EQ(rows.size(), conflicts_before + 1);
        const auto& row = rows.front();  // newest first
        EXPECT_EQ(row.kind, planner::as_str(c.note));
        EXPECT_EQ(row.path, "notes/a.txt");
        EXPECT_EQ(row.copy_path, std::nullopt);
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.device, c.has_item ? std::optional<std::string>("Laptop") : std::nullopt);
        EXPECT_EQ(report.conflicts, 1u);
        EXPECT_TRUE(report.changed.empty());
        EXPECT_TRUE(logged(database::LogLevel::Warn, messages::Msg::conflict_log(config::Language::En, rp("notes/a.txt"), c.detail)));
    }
}

// The push still names "u1", whose row the Forget has just deleted. A plan is made before its
// actions run, so a later action can hold a uid that no longer exists; that counts as a skip and
// not as an error.
TEST_F(ActionFrame, LaterActionOfAPlanIsSkippedOnceAnEarlierOneForgotItsEntry) {
    ASSERT_TRUE(database::upsert_entry(db(), stored_entry("u1", "r1", "notes/a.txt")));
    SyncReport report;
    ASSERT_TRUE(steps(*engine).apply_action("root-id", forget_action(std::nullopt), report));
    const auto push = make_action(ActionKind::PushContent, "notes/a.txt", "u1", "r1");
    auto out = steps(*engine).apply_action("root-id", push, report);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, ActionOutcome::Skipped);
}

// An absent uid is treated differently from a uid that matches no entry: the first is a local
// error, the second a skip. The Download case likewise lacks the remote id it would have to fetch.
TEST_F(ActionFrame, ActionMissingWhatItsKindNeedsIsALocalErrorNotAGuess) {
    const auto no_entry = make_action(ActionKind::PushContent, "a.txt", std::nullopt, "r1");
    const auto no_drive_id = make_action(ActionKind::Download, "a.txt", std::nullopt, std::nullopt);
    for (const auto& a : {no_entry, no_drive_id}) {
        SyncReport report;
        auto out = steps(*engine).apply_action("root-id", a, report);
        ASSERT_FALSE(out) << planner::name(a.kind);
        EXPECT_TRUE(out.error().is_local());
    }
    // Neither action may leave a file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
}

}  // namespace
}  // namespace velmora::sync::engine::testing
