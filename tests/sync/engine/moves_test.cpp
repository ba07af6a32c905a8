// Moves and renames carried from one side to the other: a Drive move
// followed on disk (never replacing anything) and a local move sent to
// Drive, with the rename_rename conflict.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "sync/engine/action_rows.hpp"
#include "sync/engine/folder_mark.hpp"
#include "sync/engine/one_synced_note.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine::testing {
namespace {

using database::EntryKind;
using planner::ActionKind;
using planner::ConflictKind;

// Every name in `folder` but the notes folder's own mark, which a run writes.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != kFolderMarkName) out.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before tests compare them
    // with a written list.
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------- MoveLocal

// Local folders Notes and Archive, mapped to Drive folders, and the note
// Notes/a.txt.
struct MoveLocal : EngineFixture {
    const std::string root_id = "root-id";
    // The note as it was last synced. Tests copy it and change just the fields a move should
    // touch, so that comparing whole entries also shows that the rest stayed as it was.
    database::Entry note = synced_entry("u1", "r1", "Notes/a.txt", "r-notes", EntryKind::File, "hello");

    // Table tests call this again after emptying the notes folder: the files are written anew and
    // the upserts put the folder and note entries back to their starting values. The note's own
    // Drive row is not made here; a test that needs it calls drive_has.
    void SetUp() override {
        for (auto [uid, id, path] : {std::tuple{"f1", "r-notes", "Notes"}, std::tuple{"f2", "r-arch", "Archive"}}) {
            fs::create_directories(notes / path);
            // The entry ties a Drive folder id to a local path, which is how a note's Drive parent
            // can be turned into a folder on disk: r-arch leads to Archive.
            ASSERT_TRUE(database::upsert_entry(db(), synced_entry(uid, id, path, root_id, EntryKind::Folder)));
            ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row(id, path, root_id, true)));
        }
        write("Notes/a.txt", "hello");
        ASSERT_TRUE(database::upsert_entry(db(), note));
    }
    // Drive now holds the note as `name` in `parent`.
    void drive_has(const std::string& name, std::optional<std::string> parent) {
        // Changes the stored row alone and leaves the emulator untouched, since a local move is
        // worked out from sync.db.
        ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row("r1", name, std::move(parent))));
    }
    SyncResult<ActionOutcome> run(std::string_view planned, SyncReport& report) {
        // Skips the planner and hands the engine one action, so the planned path and the stored
        // Drive row are set separately and a test can make them disagree.
        return steps(*engine).apply_action(root_id, action_for(ActionKind::MoveLocal, note, planned), report);
    }
};

TEST_F(MoveLocal, FollowsTheDriveItemAndRecordsItsNewPlace) {
    struct Case {
        std::optional<std::string> parent;
        std::string name, planned, target;
    } cases[] = {
        {"r-arch", "b.txt", "Archive/b.txt", "Archive/b.txt"},
        {"root-id", "a.txt", "a.txt", "a.txt"},
        {"r-notes", "c.txt", "Notes/c.txt", "Notes/c.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // The previous case has moved the note, so the folder is emptied and rebuilt before the
        // next one starts.
        fs::remove_all(notes);
        SetUp();
        drive_has(c.name, c.parent);
        SyncReport report;
        auto out = run(c.planned, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);
        EXPECT_FALSE(fs::exists(notes / "Notes/a.txt"));
        EXPECT_EQ(test::read_file(notes / c.target), "hello");
        auto after = entry_of(db(), "u1");
        ASSERT_TRUE(after);
        // The place on disk and the Drive base must move together. In the first case local_path
        // becomes Archive/b.txt, base_parent_id r-arch and base_name b.txt; if the base stayed
        // behind, the entry would still describe the old place in Drive.
        database::Entry expected = note;
        expected.local_path = rp(c.target);
        expected.base_parent_id = *c.parent;
        expected.base_name = c.name;
        EXPECT_EQ(*after, expected);
        EXPECT_EQ(report.moved, 1u);
        EXPECT_EQ(counted(report), 1u);
        EXPECT_EQ(report.changed, std::vector<std::string>{c.target});
    }
    // Holds over all the cases above: following a Drive move needs the disk and sync.db, and sends
    // nothing to Drive.
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(MoveLocal, SkipsWhenThereIsNothingToFollow) {
    struct Case {
        const char* name;
        std::function<void(MoveLocal&)> setup;
        std::string planned = "Archive/b.txt";
    } cases[] = {
        {"no Drive row", [](MoveLocal& f) { ASSERT_TRUE(database::delete_remote_item(f.db(), "r1")); }},
        {"Drive parent without local folder", [](MoveLocal& f) { f.drive_has("a.txt", "r-elsewhere"); }},
        {"Drive item without parent", [](MoveLocal& f) { f.drive_has("a.txt", std::nullopt); }},
        {"Drive parent is a file entry",
         [](MoveLocal& f) {
             // The parent id is known locally, but it belongs to a file, so there is no folder to
             // move the note into.
             ASSERT_TRUE(database::upsert_entry(f.db(), synced_entry("u9", "r-file", "x.txt", f.root_id)));
             f.drive_has("a.txt", "r-file");
         }},
        {"same path already", [](MoveLocal& f) { f.drive_has("a.txt", "r-notes"); }, "Notes/a.txt"},
        {"local item gone",
         [](MoveLocal& f) {
             f.drive_has("b.txt", "r-arch");
             fs::remove(f.notes / "Notes/a.txt");
         }},
        {"dangling link",
         [](MoveLocal& f) {
             f.drive_has("b.txt", "r-arch");
             fs::remove(f.notes / "Notes/a.txt");
             // The link itself exists while its target does not, so a directory listing shows
             // a.txt but a check that follows links finds nothing there.
             fs::create_symlink(f.notes / "nowhere", f.notes / "Notes/a.txt");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        SetUp();
        // Gives every case a valid move to begin with; the case's setup runs afterwards so that it
        // can delete or replace this row.
        drive_has("b.txt", "r-arch");
        c.setup(*this);
        // Taken after the setup, because a setup may add entries of its own.
        const auto before = entries();
        SyncReport report;
        auto out = run(c.planned, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        EXPECT_EQ(entries(), before);
        // An empty Archive shows that the skip left no half-made target behind.
        EXPECT_EQ(names_in(notes / "Archive"), std::vector<std::string>{});
        EXPECT_EQ(counted(report), 0u);
        EXPECT_TRUE(report.changed.empty());
    }
}

TEST_F(MoveLocal, CaseOnlyRenameEndsUnderTheNewSpellingWithNoLeftover) {
    // On a file system that ignores letter case the target A.txt already seems to exist, but it is
    // the note itself. It must not count as a taken name, or the note would end as "A (2).txt".
    drive_has("A.txt", "r-notes");
    SyncReport report;
    auto out = run("Notes/A.txt", report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    // Only the new spelling remains: no old name, no temporary leftover.
    EXPECT_EQ(names_in(notes / "Notes"), std::vector<std::string>{"A.txt"});
    EXPECT_EQ(test::read_file(notes / "Notes/A.txt"), "hello");
    auto after = entry_of(db(), "u1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->local_path, rp("Notes/A.txt"));
    EXPECT_EQ(after->base_name, "A.txt");
    EXPECT_EQ(report.changed, std::vector<std::string>{"Notes/A.txt"});
    EXPECT_EQ(report.moved, 1u);
}

TEST_F(MoveLocal, CaseOnlyRenameNeverReplacesAnotherItemOfThatSpelling) {
    // A file system that tells letter case apart can hold both spellings.
    write("Notes/A.txt", "another note");
    drive_has("A.txt", "r-notes");
    SyncReport report;
    auto out = run("Notes/A.txt", report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "Notes/A.txt"), "another note");
    // The other note keeps the spelling and the moved one takes the next free name, as with any
    // taken target.
    EXPECT_EQ(test::read_file(notes / "Notes/A (2).txt"), "hello");
    EXPECT_EQ(names_in(notes / "Notes"), (std::vector<std::string>{"A (2).txt", "A.txt"}));
    auto after = entry_of(db(), "u1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->local_path, rp("Notes/A (2).txt"));
    // The base name stays the one in Drive although the file on disk has another, so the entry
    // records both.
    EXPECT_EQ(after->base_name, "A.txt");
    EXPECT_EQ(report.changed, std::vector<std::string>{"Notes/A (2).txt"});
}

TEST_F(MoveLocal, TakenNameGivesWayToAFreeOne) {
    struct Case {
        std::string drive_name;
        std::vector<std::string> existing;
        std::string target;
    } cases[] = {
        {"b.txt", {"b.txt"}, "Archive/b (2).txt"},
        {"b.txt", {"B.TXT"}, "Archive/b (2).txt"},  // taken regardless of letter case
        {"b.txt", {"b.txt", "b (2).txt"}, "Archive/b (3).txt"},
        {"README", {"README"}, "Archive/README (2)"},
        {"x.tar.gz", {"x.tar.gz"}, "Archive/x.tar (2).gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove_all(notes);
        SetUp();
        // Each file already there gets content of its own, so the check after the move would
        // notice one being overwritten or swapped with the note.
        for (const auto& name : c.existing) write("Archive/" + name, "kept " + name);
        drive_has(c.drive_name, "r-arch");
        SyncReport report;
        auto out = run("Archive/" + c.drive_name, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);
        for (const auto& name : c.existing) EXPECT_EQ(test::read_file(notes / "Archive" / name), "kept " + name);
        EXPECT_EQ(test::read_file(notes / c.target), "hello");
        auto after = entry_of(db(), "u1");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->local_path, rp(c.target));
        // The name with the number is local only: for the first case the entry holds "Archive/b
        // (2).txt" as its path and b.txt as its Drive name.
        EXPECT_EQ(after->base_name, c.drive_name);
        EXPECT_EQ(report.changed, std::vector<std::string>{c.target});
    }
}

TEST_F(MoveLocal, AFolderCarriesItsWholeSubtreeAndEveryEntryUnderIt) {
    // Adds a second level below Notes, so that the test covers entries that are not direct
    // children of the moved folder.
    ASSERT_TRUE(database::upsert_entry(db(), synced_entry("f3", "r-sub", "Notes/sub", "r-notes", EntryKind::Folder)));
    ASSERT_TRUE(database::upsert_entry(db(), synced_entry("u2", "r2", "Notes/sub/c.txt", "r-sub")));
    write("Notes/sub/c.txt", "deep");
    database::Entry folder = synced_entry("f1", "r-notes", "Notes", root_id, EntryKind::Folder);
    // Drive renames the folder and puts it under Archive at once, so one action has to carry both
    // changes.
    ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row("r-notes", "Journal", "r-arch", true)));
    SyncReport report;
    auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveLocal, folder, "Archive/Journal"), report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_FALSE(fs::exists(notes / "Notes"));
    EXPECT_EQ(test::read_file(notes / "Archive/Journal/a.txt"), "hello");
    EXPECT_EQ(test::read_file(notes / "Archive/Journal/sub/c.txt"), "deep");
    std::map<std::string, std::string> paths;
    for (const auto& e : entries()) paths[e.uid] = e.local_path.str();
    // The old prefix Notes is replaced in every path beneath it: Notes/sub/c.txt becomes
    // Archive/Journal/sub/c.txt. Archive itself is the new parent and keeps its path.
    EXPECT_EQ(paths, (std::map<std::string, std::string>{{"f1", "Archive/Journal"},
                                                         {"f2", "Archive"},
                                                         {"f3", "Archive/Journal/sub"},
                                                         {"u1", "Archive/Journal/a.txt"},
                                                         {"u2", "Archive/Journal/sub/c.txt"}}));
    auto moved = entry_of(db(), "f1");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->base_parent_id, "r-arch");
    EXPECT_EQ(moved->base_name, "Journal");
    // The folder counts as one move and is reported by one path, however many items it carries
    // along.
    EXPECT_EQ(report.changed, std::vector<std::string>{"Archive/Journal"});
    EXPECT_EQ(report.moved, 1u);
}

TEST_F(MoveLocal, DiskFailureLeavesTheItemAndTheEntriesAlone) {
    struct Case {
        const char* name;
        // The setup builds the action too, because one case moves the note and the other moves a
        // folder.
        std::function<planner::Action(MoveLocal&)> setup;
    } cases[] = {
        {"target folder is a file",
         [](MoveLocal& f) {
             // The entry for r-arch still maps to Archive, so the Drive parent is found in the
             // database and the failure comes from the disk, where a file now stands in the way.
             fs::remove_all(f.notes / "Archive");
             f.write("Archive", "a file where the folder was");
             f.drive_has("b.txt", "r-arch");
             return action_for(ActionKind::MoveLocal, f.note, "Archive/b.txt");
         }},
        {"folder into its own subfolder",
         [](MoveLocal& f) {
             EXPECT_TRUE(database::upsert_entry(
                 f.db(), synced_entry("f3", "r-sub", "Notes/sub", "r-notes", EntryKind::Folder)));
             fs::create_directories(f.notes / "Notes/sub");
             // In the stored rows Notes now lies inside its own child sub. A directory cannot be
             // renamed into itself, so the move has to fail with the tree left whole.
             EXPECT_TRUE(database::upsert_remote_item(f.db(), mirror_row("r-notes", "Notes", "r-sub", true)));
             return action_for(ActionKind::MoveLocal,
                               synced_entry("f1", "r-notes", "Notes", f.root_id, EntryKind::Folder), "Notes/sub/Notes");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        SetUp();
        const auto action = c.setup(*this);
        const auto before = entries();
        SyncReport report;
        auto out = steps(*engine).apply_action(root_id, action, report);
        ASSERT_FALSE(out);
        // The error must be marked as local, which keeps a disk problem apart from a failed Drive
        // request.
        EXPECT_TRUE(out.error().is_local());
        EXPECT_EQ(test::read_file(notes / "Notes/a.txt"), "hello");
        // Paths are rewritten in the database only if the disk move worked; otherwise entries
        // would point to files that are not there.
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(counted(report), 0u);
        EXPECT_TRUE(report.changed.empty());
    }
}

// --------------------------------------------------------------- MoveRemote

using velmora::testing::LoggedRequest;

// Drive: folders A and B under the app folder, the note a.txt in A.
struct MoveRemote : EngineFixture {
    // The ids come from the emulator and are assigned again by each SetUp, so tests read them from
    // these fields instead of writing them out.
    std::string root_id, folder_a, folder_b, file_id;

    void SetUp() override {
        root_id = root();
        folder_a = emu.add_folder("A", root_id);
        folder_b = emu.add_folder("B", root_id);
        file_id = emu.add_file("a.txt", folder_a, "hello", {{"velmDevice", "Laptop"}});
        ASSERT_TRUE(database::upsert_entry(db(), synced_entry("fa", folder_a, "A", root_id, EntryKind::Folder)));
        ASSERT_TRUE(database::upsert_entry(db(), synced_entry("fb", folder_b, "B", root_id, EntryKind::Folder)));
        ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row(file_id, "a.txt", folder_a, false, "Laptop")));
        // Requests left in the log by the preparation would otherwise be counted as the action's
        // own.
        emu.clear_requests();
    }
    // Stores the note as already moved on this device: its path is the new one while its recorded
    // Drive parent is still A. That difference is what the action sends. No file is written, as
    // these tests look at Drive and the database.
    database::Entry note_at(std::string_view path) {
        auto e = synced_entry("u1", file_id, path, folder_a, EntryKind::File, "hello");
        EXPECT_TRUE(database::upsert_entry(db(), e));
        return e;
    }
    std::vector<LoggedRequest> patches() {
        std::vector<LoggedRequest> out;
        for (auto& r : emu.requests())
            if (r.method == "PATCH") out.push_back(r);
        return out;
    }
};

TEST_F(MoveRemote, MovesAndNamesTheDriveItemChangingOnlyTheParentsThatDiffer) {
    struct Case {
        const char* name;
        std::string path;
        bool row_has_parent;
        // The parents expected in the request, as short names because the real ids exist only once
        // SetUp has run. An empty value means that the parameter must be absent.
        std::optional<std::string> add, remove;  // "A", "B" or "root"
    } cases[] = {
        {"rename in place", "A/c.txt", true, std::nullopt, std::nullopt},
        {"move to B", "B/a.txt", true, "B", "A"},
        {"move to the top", "a.txt", true, "root", "A"},
        {"no recorded parent", "B/a.txt", false, "B", std::nullopt},
    };
    // Turns the short names into the ids of the current case. It reads the fields at call time, so
    // it stays right after SetUp has replaced them.
    auto id_of = [&](const std::optional<std::string>& which) -> std::optional<std::string> {
        if (!which) return std::nullopt;
        return *which == "A" ? folder_a : *which == "B" ? folder_b : root_id;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds new Drive items for this case and points the folder entries at them, so the result
        // of the previous move does not matter.
        SetUp();
        if (!c.row_has_parent) {
            emu.move(file_id, "");
            // The stored row has no parent, so there is none to name in removeParents, while
            // addParents must still carry B.
            ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row(file_id, "a.txt", std::nullopt)));
        }
        const auto note = note_at(c.path);
        SyncReport report;
        auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveRemote, note), report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);

        auto sent = patches();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].path, "/drive/v3/files/" + file_id);
        EXPECT_EQ(sent[0].param("addParents"), id_of(c.add));
        EXPECT_EQ(sent[0].param("removeParents"), id_of(c.remove));
        // The name is sent even when it has not changed: moving to B/a.txt gives the body
        // {"name":"a.txt"} along with the parent parameters.
        EXPECT_EQ(sent[0].body, R"({"name":")" + std::string(note.local_path.file_name()) + R"("})");

        const auto in_drive = emu.file(file_id);
        ASSERT_TRUE(in_drive);
        EXPECT_EQ(in_drive->name, note.local_path.file_name());
        // A rename in place adds no parent, so the expected folder falls back to A, where the note
        // started.
        const std::string new_parent = *id_of(c.add ? c.add : std::optional<std::string>("A"));
        EXPECT_NE(std::find(in_drive->parents.begin(), in_drive->parents.end(), new_parent), in_drive->parents.end());

        auto row = mirror_of(db(), file_id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, note.local_path.file_name());
        // The stored row must hold the version Drive has after the change, not the one from before
        // the request.
        EXPECT_EQ(row->version, in_drive->version);
        auto after = entry_of(db(), "u1");
        ASSERT_TRUE(after);
        database::Entry expected = note;
        // Once the request has succeeded, the base takes over the new parent and name, so the
        // entry no longer differs from Drive and the move is not due again.
        expected.base_parent_id = new_parent;
        expected.base_name = std::string(note.local_path.file_name());
        EXPECT_EQ(*after, expected);
        EXPECT_TRUE(pending(db()).empty());
        EXPECT_TRUE(conflict_rows(db()).empty());
        EXPECT_EQ(report.moved, 1u);
        EXPECT_EQ(counted(report), 1u);
        EXPECT_TRUE(report.changed.empty());
        emu.clear_requests();
    }
}

TEST_F(MoveRemote, SkipsWithoutARequestWhenNothingCanBeMoved) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(MoveRemote&)> setup;
    } cases[] = {
        {"no Drive row", "B/a.txt", [](MoveRemote& f) { ASSERT_TRUE(database::delete_remote_item(f.db(), f.file_id)); }},
        {"local folder not in Drive yet", "New/a.txt", [](MoveRemote&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = note_at(c.path);
        c.setup(*this);
        const auto before = entries();
        SyncReport report;
        auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveRemote, note), report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        // Both cases must be settled from the database alone, before a pending row is written or a
        // request sent.
        EXPECT_TRUE(emu.requests().empty());
        EXPECT_TRUE(pending(db()).empty());
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(counted(report), 0u);
    }
}

TEST_F(MoveRemote, ItemGoneFromDriveDropsItsRowsAndKeepsTheEntry) {
    const auto note = note_at("B/a.txt");
    // The stored row still lists the file, so the engine learns that it is gone only from the
    // answer to its request. That is why one PATCH is expected below although the outcome is
    // Skipped.
    emu.delete_forever(file_id);
    SyncReport report;
    auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveRemote, note), report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    EXPECT_EQ(patches().size(), 1u);
    EXPECT_TRUE(pending(db()).empty());
    // The row for the missing file goes, and so does the pending one, but the entry stays as it
    // was; this action does not decide what becomes of the local note.
    EXPECT_FALSE(mirror_of(db(), file_id));
    EXPECT_EQ(entry_of(db(), "u1"), note);
    EXPECT_EQ(counted(report), 0u);
}

TEST_F(MoveRemote, DriveFailureLeavesTheJournalRowAndRecordsNothing) {
    for (const auto& c : kDriveFailures) {
        SCOPED_TRACE(c.status);
        // Each failing case leaves its pending row behind on purpose, so it is cleared before the
        // next one is checked.
        ASSERT_TRUE(db().exec("DELETE FROM pending_ops"));
        const auto note = note_at("B/a.txt");
        const auto row_before = mirror_of(db(), file_id);
        // The fault repeats so that a request tried again meets the same failure instead of
        // getting through.
        emu.push_fault(Fault::on("PATCH", "/drive/v3/files/").status_code(c.status).repeat(20));
        SyncReport report;
        auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveRemote, note), report);
        emu.clear_faults();
        // The row that stays names the operation, the path, the Drive id and the entry, so the
        // unfinished move can still be identified later.
        expect_journaled_failure(out, c, db(), {.kind = database::OpKind::Move, .path = "B/a.txt", .remote_id = file_id, .uid = "u1"});
        EXPECT_EQ(entry_of(db(), "u1"), note);
        // Neither the entry nor the Drive row may show the move as done, since Drive still has the
        // file in folder A.
        EXPECT_EQ(mirror_of(db(), file_id), row_before);
        EXPECT_EQ(emu.file(file_id)->parents, std::vector<std::string>{folder_a});
        EXPECT_EQ(counted(report), 0u);
    }
}

TEST_F(MoveRemote, RenameRenameKeepsThisDevicesNameAndRecordsTheDriveOne) {
    // The stored row says theirs.txt while the entry below says mine.txt, which makes this a
    // rename on both sides.
    ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row(file_id, "theirs.txt", folder_a, false, "Laptop")));
    const auto note = note_at("A/mine.txt");
    const auto log_before = log_rows();
    SyncReport report;
    auto out = steps(*engine).apply_action(root_id, action_for(ActionKind::MoveRemote, note, std::nullopt, ConflictKind::RenameRename),
                                    report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(emu.file(file_id)->name, "mine.txt");
    auto rows = conflict_rows(db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "rename_rename");
    EXPECT_EQ(rows[0].path, "A/mine.txt");
    // Only the names differ, so no second copy of the note is made and the Drive name survives in
    // the detail text.
    EXPECT_EQ(rows[0].copy_path, std::nullopt);
    EXPECT_EQ(rows[0].detail, messages::Msg::detail_renamed_both(config::Language::En, "theirs.txt"));
    // Taken from the stored Drive row, so the record names the device that the other name is
    // attributed to.
    EXPECT_EQ(rows[0].device, "Laptop");
    EXPECT_EQ(report.conflicts, 1u);
    EXPECT_EQ(report.moved, 1u);
    EXPECT_TRUE(report.changed.empty());
    EXPECT_EQ(log_rows().size(), log_before.size());
}

// ------------------------------------------------------------- whole runs

using MoveRuns = OneSyncedNote;

// A further run changes nothing, in Drive neither.
void expect_settled(MoveRuns& world) {
    world.settled();
    // If a followed or sent rename were not recorded in the entry, the further run would see a
    // difference again and repeat the request.
    EXPECT_EQ(world.emu.count("PATCH", "/drive/v3/files/" + world.file_id), 0u);
}

TEST_F(MoveRuns, ADriveRenameIsFollowedOnDisk) {
    // Changes the name in Drive only, so the run has to learn of it by itself, plan the move and
    // carry it out on disk.
    emu.rename(file_id, "b.txt");
    auto report = engine->sync(false);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->moved, 1u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(report->changed, std::vector<std::string>{"b.txt"});
    EXPECT_EQ(names_in(notes), std::vector<std::string>{"b.txt"});
    expect_settled(*this);
}

TEST_F(MoveRuns, ALocalRenameIsSentToDrive) {
    // The rename happens outside the program, so the run must first recognise c.txt as the tracked
    // note. Counting one move and no failure, with the same Drive id renamed, shows that it was
    // not uploaded as a new file in its place.
    fs::rename(notes / "a.txt", notes / "c.txt");
    auto report = engine->sync(false);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->moved, 1u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(emu.file(file_id)->name, "c.txt");
    expect_settled(*this);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
