// Conflict copies: the Drive version of a note edited on both sides is
// kept next to the note, the note's base moves to it, and an open conflict
// is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>

#include "sync/engine/download_fixture.hpp"
#include "sync/engine/folder_mark.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine::testing {
namespace {

namespace Msg = messages::Msg;

// The local time stamp of now + `ahead` seconds, as conflict copies use it.
std::string stamp_in(int ahead) {
    // The format gives 15 characters, 8 for the date, an underscore and 6 for the time, so 32
    // bytes are ample. 2 January 2026, 03:04:05 becomes "20260102_030405".
    std::time_t t = std::time(nullptr) + ahead;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

// Calls the ConflictCopy action directly on a state built by hand, so the tests can check the
// copy, the note, the entry and the conflict row after that one step. Two tests also run a full
// sync or replace the engine where the point needs it.
struct ConflictCopies : DownloadWorld, ::testing::Test {
    // Without a uid the note has no entry yet, as in a first sync. Without a note the conflict is
    // recorded as "edit_edit".
    SyncResult<ActionOutcome> copy(std::string_view path, std::optional<std::string> uid, const std::string& id,
                          std::optional<ConflictKind> note, SyncReport& report) {
        return steps(*engine).apply_action(root_id, action_of(ActionKind::ConflictCopy, path, std::move(uid), id, note),
                                    report);
    }
    // A synced note edited here ("mine") and in Drive ("theirs").
    database::Entry edited_both(std::string_view path, std::map<std::string, std::string> props) {
        // synced_note has to come first, because it records "base" as the common state that both
        // edits then depart from. The returned entry still holds that base, so a test can tell
        // what the action changed.
        auto e = synced_note(path, "base", std::move(props));
        write(path, "mine");
        emu.set_content(e.remote_id, "theirs");
        return e;
    }
    // The one file in `folder` other than `except` (and the notes folder's
    // own mark, which a run writes).
    std::string other_file(const fs::path& folder, const std::string& except) {
        // An empty result means that no copy exists. A second candidate fails the test, since
        // directory order is unspecified and the name returned would then be a matter of chance.
        // Subfolders are not searched.
        std::string found;
        for (const auto& it : fs::directory_iterator(folder))
            if (it.is_regular_file() && it.path().filename() != except &&
                it.path().filename() != kFolderMarkName) {
                EXPECT_TRUE(found.empty()) << "second file " << it.path();
                found = it.path().filename().string();
            }
        return found;
    }
};

TEST_F(ConflictCopies, DriveVersionIsKeptBesideTheUntouchedNote) {
    fs::create_directories(notes / "Work");
    auto e = synced_note("Work/plan.txt", "base", {{"velmDevice", "Lab Mac"}});
    write("Work/plan.txt", "mine");
    emu.set_content(e.remote_id, "theirs");

    SyncReport report;
    auto out = copy("Work/plan.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);

    // The note on disk must keep this device's text; the Drive text may go only to the copy.
    EXPECT_EQ(test::read_file(notes / "Work/plan.txt"), "mine");
    const std::string name = other_file(notes / "Work", "plan.txt");
    // The device label in the name is made fit for a file name, here with a hyphen for the space:
    // "Lab Mac" becomes "Lab-Mac".
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(plan_conflict_Lab-Mac_\d{8}_\d{6}\.txt)"))) << name;
    EXPECT_EQ(test::read_file(notes / "Work" / name), "theirs");
    const std::string copy_path = "Work/" + name;

    const auto file = drive_file(e.remote_id);
    const auto h = utils::hash_bytes("theirs");
    // Starting from the old entry demands that uid, path, name and parent stay as they were. Only
    // the base moves, to the Drive version. The disk still holds "mine", which differs from the
    // new base, so the note goes on counting as edited here and a later pass can push it.
    database::Entry expected = e;
    expected.base_sha256 = h.sha256;
    expected.base_md5 = h.md5;
    expected.base_size = static_cast<std::int64_t>(h.size);
    expected.remote_version = file.to_item().version;
    expected.remote_modified = file.modified_time;
    auto after = *entry_at("Work/plan.txt");
    // This time comes from the clock during the action, so it is taken over from the stored entry
    // instead of being predicted.
    expected.last_synced_at = after.last_synced_at;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(entries().size(), 1u);  // the copy has no entry: the next pass uploads it

    auto rows = conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "edit_edit");
    EXPECT_EQ(rows[0].path, "Work/plan.txt");
    EXPECT_EQ(rows[0].copy_path, copy_path);
    EXPECT_EQ(rows[0].detail, "changed on this device and on another device; both versions kept");
    EXPECT_EQ(rows[0].device, "Lab Mac");

    EXPECT_TRUE(logged(database::LogLevel::Warn, "conflict on Work/plan.txt: the other version was saved as " + copy_path));
    EXPECT_EQ(report.conflicts, 1u);
    EXPECT_EQ(report.downloaded, 1u);
    // The same copy counts twice, once as a conflict and once as a download. The sum of 2 shows
    // that no other counter moved.
    EXPECT_EQ(counters(report), 2u);
    // The note itself is not listed, because its file was not written.
    EXPECT_EQ(report.changed, std::vector<std::string>{copy_path});
    EXPECT_EQ(pending_ops(), 0u);
}

// The device text takes two routes: into the file name after replacing characters, and into the
// conflict row unchanged.
TEST_F(ConflictCopies, NameCarriesTheDeviceLabelAndDeviceColumnKeepsItAsGiven) {
    struct Case {
        const char* path;
        std::map<std::string, std::string> props;
        std::string name_pattern;  // before the stamp / after it
        std::string suffix;
        std::optional<std::string> device;
    };
    const Case cases[] = {
        {"a.txt", {}, "a_conflict_cloud_", ".txt", "cloud"},
        {"b.txt", {{"velmDevice", ""}}, "b_conflict___", ".txt", ""},
        {"c.md", {{"velmDevice", "Ann's PC: 2/3"}}, "c_conflict_Ann's-PC_-2_3_", ".md", "Ann's PC: 2/3"},
        {"todo", {{"velmDevice", "Lab"}}, "todo_conflict_Lab_", "", "Lab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Entries and files are cleared so that other_file finds the copy of this case alone.
        // Conflict rows stay, which is why the count before the action is kept.
        for (const auto& old : entries()) ASSERT_TRUE(database::delete_entry(db(), old.uid));
        fs::remove_all(notes);
        fs::create_directories(notes);
        auto e = edited_both(c.path, c.props);
        const auto before = conflicts().size();
        SyncReport report;
        auto out = copy(c.path, e.uid, e.remote_id, ConflictKind::EditEdit, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);
        const std::string name = other_file(notes, c.path);
        // The 15 is the length of the stamp. For a.txt the prefix has 17 characters and the suffix
        // 4, so the name needs at least 17 + 15 + 4 = 36. Asserting this first keeps the substr
        // calls below within the name; a start beyond its end would throw.
        ASSERT_GT(name.size(), c.name_pattern.size() + 15 + c.suffix.size() - 1);
        EXPECT_EQ(name.substr(0, c.name_pattern.size()), c.name_pattern) << name;
        // The inner replace puts a backslash before the dot of the suffix, so that ".txt" matches
        // a real dot and not just any character.
        EXPECT_TRUE(std::regex_match(name.substr(c.name_pattern.size()),
                                     std::regex(R"(\d{8}_\d{6})" + std::regex_replace(c.suffix, std::regex(R"(\.)"), R"(\.)"))))
            << name;
        EXPECT_EQ(test::read_file(notes / name), "theirs");
        auto rows = conflicts();
        ASSERT_EQ(rows.size(), before + 1);
        // Rows of earlier cases are still open, so the row is found by its path.
        auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.path == c.path; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(row->device, c.device);
        EXPECT_EQ(row->copy_path, name);
    }
}

TEST_F(ConflictCopies, TakenNamesGetANumberAndAreNeverReplaced) {
    auto e = edited_both("plan.txt", {});
    // Names for this second and the next few, one differing only in case
    // and one with (2) already, so that the copy gets (3).
    std::vector<std::string> stamps;
    // The action reads the clock itself, possibly some seconds after this loop. Five stamps in
    // advance keep the names taken even if the second turns over in between.
    for (int s = 0; s < 5; ++s) {
        stamps.push_back(stamp_in(s));
        // On a case-sensitive file system the lower-case name is still free. That the copy avoids
        // it shows that names are compared without regard to case, so the two would not clash on a
        // file system that ignores case.
        write("PLAN_CONFLICT_CLOUD_" + stamps.back() + ".TXT", "by hand");
        write("plan_conflict_cloud_" + stamps.back() + " (2).txt", "by hand 2");
    }
    SyncReport report;
    auto out = copy("plan.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(report.changed.size(), 1u);
    const std::string got = report.changed[0];
    bool matched = false;
    // The comparison binds tighter than |=, so one matching stamp is enough to set the flag.
    for (const auto& s : stamps) matched |= got == "plan_conflict_cloud_" + s + " (3).txt";
    EXPECT_TRUE(matched) << got;
    EXPECT_EQ(test::read_file(notes / got), "theirs");
    // All ten files made by hand must survive, whichever stamp the action used.
    for (const auto& s : stamps) {
        EXPECT_EQ(test::read_file(notes / ("PLAN_CONFLICT_CLOUD_" + s + ".TXT")), "by hand");
        EXPECT_EQ(test::read_file(notes / ("plan_conflict_cloud_" + s + " (2).txt")), "by hand 2");
    }
    EXPECT_EQ(conflicts().at(0).copy_path, got);
}

// Both sides have text but no common base exists. The new entry takes the Drive version as its
// base, so the local text counts as an edit made on top of it.
TEST_F(ConflictCopies, FirstSyncLinksTheNoteWithANewEntry) {
    write("a.txt", "local text");
    auto id = emu.add_file("a.txt", root_id, "drive text", {{"velmDevice", "Lab"}});
    SyncReport report;
    auto out = copy("a.txt", std::nullopt, id, ConflictKind::FirstSync, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "local text");

    const auto file = drive_file(id);
    auto e = *entry_at("a.txt");
    // The uid is generated by the action, so it is borrowed from the stored entry here; just its
    // length is checked below, 36 being the 32 digits and 4 hyphens of a UUID.
    auto expected = entry_from_file(e.uid, database::EntryKind::File, rp("a.txt"), file, utils::hash_bytes("drive text"));
    expected.last_synced_at = e.last_synced_at;
    EXPECT_EQ(e, expected);
    EXPECT_EQ(e.remote_id, id);
    EXPECT_EQ(e.uid.size(), 36u);
    auto rows = conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "first_sync");
    EXPECT_EQ(rows[0].detail, Msg::detail_edited_both(config::Language::En));
    EXPECT_EQ(rows[0].device, "Lab");
    EXPECT_EQ(test::read_file(notes / *rows[0].copy_path), "drive text");
}

// The language is changed on the running engine after it was built. The expected sentences are
// written out, not taken from the message functions, so a change of wording shows up here.
TEST_F(ConflictCopies, ChineseDetailAndLogFollowTheEngineLanguage) {
    steps(*engine).settings().language = config::Language::Zh;
    auto e = edited_both("a.txt", {});
    SyncReport report;
    ASSERT_TRUE(copy("a.txt", e.uid, e.remote_id, std::nullopt, report));
    auto rows = conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "edit_edit");  // no note: edit_edit
    EXPECT_EQ(rows[0].detail, "這台電腦與另一台電腦都修改了此筆記；兩個版本都已保留");
    EXPECT_TRUE(logged(database::LogLevel::Warn, "「a.txt」發生衝突：另一個版本已存成「" + *rows[0].copy_path + "」"));
}

// A version that is gone or can't be verified is no failure. The action is skipped, and the note,
// the entry, the log and the conflict table stay as they were.
TEST_F(ConflictCopies, NothingIsWrittenWhenDriveNoLongerHasTheVersion) {
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> change;
        // Whether the mirror still has a row for the file afterwards: a file deleted for good
        // loses it, while a trashed or damaged one keeps it.
        bool row_left;
    };
    // The damaged case answers the content request with status 200 and other bytes, so the status
    // alone would let them pass; they have to be compared with what Drive says about the file.
    const Case cases[] = {
        {"deleted", [&](const std::string& id) { emu.delete_forever(id); }, false},
        {"trashed", [&](const std::string& id) { emu.set_trashed(id, true); }, true},
        {"damaged content",
         [&](const std::string& id) { fault_on_content(id, Fault::on().status_code(200, "not theirs")); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& old : entries()) ASSERT_TRUE(database::delete_entry(db(), old.uid));
        fs::remove_all(notes);
        fs::create_directories(notes);
        auto e = edited_both("a.txt", {});
        // The change comes after edited_both, as it needs the id of the Drive file made there.
        c.change(e.remote_id);
        const auto logs_before = log_rows().size();
        SyncReport report;
        auto out = copy("a.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        // An empty name means that no copy, whole or partial, was left beside the note.
        EXPECT_EQ(other_file(notes, "a.txt"), "");
        EXPECT_EQ(test::read_file(notes / "a.txt"), "mine");
        EXPECT_EQ(*entry_at("a.txt"), e);
        EXPECT_EQ(mirror_row(e.remote_id).has_value(), c.row_left);
        EXPECT_TRUE(conflicts().empty());
        EXPECT_EQ(counters(report), 0u);
        EXPECT_EQ(log_rows().size(), logs_before);
    }
}

TEST_F(ConflictCopies, FailuresLeaveNoRecord) {
    // The limit of 4 bytes lets "base" and "mine" through at exactly 4, while the 6 bytes of
    // "theirs" exceed it.
    engine = make_engine(4);
    auto e = edited_both("a.txt", {});
    SyncReport report;

    // Too large for the limit.
    auto out = copy("a.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), SyncError(DriveError::other("file too large (6 bytes)")));

    // A server error.
    engine = make_engine();
    // Ten repeats are meant to outlast the client's own retries. Those not used up are cleared
    // afterwards so that they can't reach later requests.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + e.remote_id).status_code(500).repeat(10));
    out = copy("a.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), 3u);
    emu.clear_faults();

    // These checks cover both failures at once, since the same report and entry were used for
    // each.
    EXPECT_EQ(other_file(notes, "a.txt"), "");
    EXPECT_EQ(*entry_at("a.txt"), e);
    EXPECT_TRUE(conflicts().empty());
    EXPECT_EQ(counters(report), 0u);
    EXPECT_TRUE(report.changed.empty());
}

TEST_F(ConflictCopies, CopyThatCannotBeCreatedIsALocalErrorAndRecordsNothing) {
    // The note's folder was replaced by a file since planning.
    auto sub = emu.add_file("n.txt", root_id, "theirs");
    // "Gone" is a regular file, so no path below it can be created and the write fails on this
    // device after Drive has answered.
    write("Gone", "a file where the folder was");
    SyncReport report;
    auto out = copy("Gone/n.txt", std::nullopt, sub, ConflictKind::FirstSync, report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_local());
    // rfind with position 0 tests for a prefix. The stamp and the system's error text that follow
    // vary and are left open.
    EXPECT_EQ(out.error().local_text().rfind("creating " + (notes / "Gone").string() + "/n_conflict_cloud_", 0), 0u)
        << out.error();
    EXPECT_FALSE(entry_at("Gone/n.txt"));
    EXPECT_TRUE(conflicts().empty());
    EXPECT_TRUE(report.changed.empty());
    // try_lock succeeds only if the failing action gave the lock back. It also takes the lock, so
    // it must be released again right away.
    EXPECT_TRUE(steps(*engine).io_lock()->try_lock());  // released
    steps(*engine).io_lock()->unlock();
}

TEST_F(ConflictCopies, FailedTransactionKeepsTheCopyAndWritesNoConflict) {
    // A first sync whose Drive file is already linked to another entry:
    // the new entry cannot be written, so the conflict row is rolled back.
    auto e = synced_note("linked.txt", "base");
    // The action has no uid and therefore tries to add a second entry for a remote id that
    // "linked.txt" already holds.
    write("a.txt", "local");
    const auto logs_before = log_rows().size();
    SyncReport report;
    auto out = copy("a.txt", std::nullopt, e.remote_id, ConflictKind::FirstSync, report);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is_local());
    EXPECT_TRUE(conflicts().empty());
    // The one entry left is that of linked.txt.
    EXPECT_EQ(entries().size(), 1u);
    EXPECT_EQ(counters(report), 0u);
    EXPECT_EQ(log_rows().size(), logs_before);
    // The copy was written before the transaction began, and a database rollback doesn't undo
    // files. It therefore stays on disk without a record.
    int copies = 0;
    for (const auto& it : fs::directory_iterator(notes))
        copies += it.path().filename().string().rfind("a_conflict_cloud_", 0) == 0;
    EXPECT_EQ(copies, 1);
}

// A copy written just before the run ended (here: its record refused) is
// taken up by the next run instead of being written a second time.
TEST_F(ConflictCopies, CopyLeftUnrecordedIsTakenUpNotWrittenAgain) {
    auto e = edited_both("a.txt", {{"velmDevice", "Lab Mac"}});
    // A TEMP trigger belongs to this connection and is not stored in the database file. ABORT
    // makes the insert into conflicts fail, after the copy has already been written.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER no_conflicts BEFORE INSERT ON conflicts "
                          "BEGIN SELECT RAISE(ABORT, 'conflicts are read-only'); END"));
    SyncReport report;
    auto out = copy("a.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_FALSE(out);
    const std::string first = other_file(notes, "a.txt");
    ASSERT_FALSE(first.empty());
    // With the trigger still in place the next run could not record the conflict either.
    ASSERT_TRUE(db().exec("DROP TRIGGER no_conflicts"));

    auto run = engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->failed, 0u);
    // The same name as before, with its old stamp, shows that the file was reused and not replaced
    // by a fresh copy.
    EXPECT_EQ(other_file(notes, "a.txt"), first);  // still the one copy
    EXPECT_EQ(test::read_file(notes / first), "theirs");
    auto rows = conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].copy_path, first);
    // Each matching file adds 1. Exactly one live Drive file with "theirs" means that the copy was
    // uploaded once, while the note's own Drive file has received "mine".
    std::size_t theirs_in_drive = 0;
    for (const auto& f : emu.files()) theirs_in_drive += !f.trashed && f.content == "theirs";
    EXPECT_EQ(theirs_in_drive, 1u);
    EXPECT_EQ(emu.file(e.remote_id)->content, "mine");
}

// Only a copy from the same device with the very same bytes is taken up;
// an older copy with other bytes stays and a new one is written.
TEST_F(ConflictCopies, CopyWithOtherBytesIsNotTakenUp) {
    auto e = edited_both("a.txt", {{"velmDevice", "Lab Mac"}});
    // The name fits the pattern for this note and device, so only the bytes can tell the two
    // apart: "older" here against "theirs" in Drive.
    write("a_conflict_Lab-Mac_20200101_000000.txt", "older");
    SyncReport report;
    auto out = copy("a.txt", e.uid, e.remote_id, ConflictKind::EditEdit, report);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(report.changed.size(), 1u);
    EXPECT_NE(report.changed[0], "a_conflict_Lab-Mac_20200101_000000.txt");
    EXPECT_EQ(test::read_file(notes / report.changed[0]), "theirs");
    // The older copy may hold text found nowhere else, so it must be neither renamed nor
    // overwritten.
    EXPECT_EQ(test::read_file(notes / "a_conflict_Lab-Mac_20200101_000000.txt"), "older");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
