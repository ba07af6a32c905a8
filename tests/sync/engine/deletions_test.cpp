// Deletions carried from one side to the other: Drive items go to Drive's
// trash, unchanged local files to the app trash, and a local folder goes
// only when nothing the sync shows is left in it.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "sync/engine/action_rows.hpp"
#include "sync/engine/one_synced_note.hpp"

namespace velmora::sync::engine::testing {
namespace {

using database::EntryKind;
using planner::ActionKind;

// Every regular file below the folder, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    // recursive_directory_iterator throws on a missing path, so a folder that does not exist
    // counts as empty. The tests rely on this for an app trash that a case has removed or that was
    // not created.
    if (!fs::exists(folder)) return out;
    // Links to folders are listed but not entered, which is the iterator's default, so files
    // behind a symlink are left out.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
    // Directory order is unspecified; sorting makes two lists comparable with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// ------------------------------------------------------------- TrashRemote

struct TrashRemote : EngineFixture {
    std::string root_id, file_id;
    // The remote and parent ids are blank here because the emulator hands them out in SetUp, which
    // then replaces the whole entry.
    database::Entry note = synced_entry("u1", "", "a.txt", "");

    void SetUp() override {
        root_id = root();
        file_id = emu.add_file("a.txt", root_id, "hello");
        note = synced_entry("u1", file_id, "a.txt", root_id, EntryKind::File, "hello");
        ASSERT_TRUE(database::upsert_entry(db(), note));
        ASSERT_TRUE(database::upsert_remote_item(db(), mirror_row(file_id, "a.txt", root_id)));
        // Requests made while setting up are forgotten, so the PATCH count and the last request
        // seen by a test belong to the action.
        emu.clear_requests();
    }
    // Applies the one action directly, with no planning step and no confirmation in front of it.
    // The entry is expected to be in the database already.
    SyncResult<ActionOutcome> run(SyncReport& report) {
        return steps(*engine).apply_action(root_id, action_for(ActionKind::TrashRemote, note), report);
    }
};

TEST_F(TrashRemote, SendsTheItemToDrivesTrashAndDropsTheEntry) {
    SyncReport report;
    auto out = run(report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    ASSERT_EQ(emu.count("PATCH", "/drive/v3/files/" + file_id), 1u);
    // The last request is the one that sets the flag, so the mirror row checked below was not
    // filled by reading the item again afterwards.
    EXPECT_EQ(emu.requests().back().body, R"({"trashed":true})");
    ASSERT_TRUE(emu.file(file_id));
    EXPECT_TRUE(emu.file(file_id)->trashed);
    // The mirror row stays and shows the item as Drive now reports it.
    auto row = mirror_of(db(), file_id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->trashed);
    EXPECT_FALSE(entry_of(db(), "u1"));
    // The tombstone's last field tells where the deletion began: "local-delete" here,
    // "remote-delete" for the DeleteLocal actions below.
    EXPECT_EQ(tombstones(db()), (std::vector<TombstoneRow>{{file_id, "a.txt", "local-delete"}}));
    EXPECT_TRUE(pending(db()).empty());
    EXPECT_EQ(report.deleted_remote, 1u);
    EXPECT_EQ(counted(report), 1u);
    // This action touches no file on the device, so it reports no changed path although it counts
    // a deletion.
    EXPECT_TRUE(report.changed.empty());
}

TEST_F(TrashRemote, ItemAlreadyGoneFromDriveCountsAsTrashed) {
    emu.delete_forever(file_id);
    SyncReport report;
    auto out = run(report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    // Unlike after an ordinary trashing, no mirror row is left, since Drive has no such item to
    // describe. The entry, the tombstone and the counter end up the same in both cases.
    EXPECT_FALSE(mirror_of(db(), file_id));
    EXPECT_FALSE(entry_of(db(), "u1"));
    EXPECT_EQ(tombstones(db()), (std::vector<TombstoneRow>{{file_id, "a.txt", "local-delete"}}));
    EXPECT_TRUE(pending(db()).empty());
    EXPECT_EQ(report.deleted_remote, 1u);
}

TEST_F(TrashRemote, DriveFailureLeavesTheJournalRowUntilTheNextRunsRecovery) {
    // The cases share one item and one entry, so each failure has to leave both as it found them
    // for the next pass to start from the same state.
    for (const auto& c : kDriveFailures) {
        SCOPED_TRACE(c.status);
        const auto row_before = mirror_of(db(), file_id);
        // The fault is repeated so that a retry of the PATCH meets it as well. What is left of it
        // is cleared right after the run, before recovery talks to the emulator.
        emu.push_fault(Fault::on("PATCH", "/drive/v3/files/").status_code(c.status).repeat(20));
        SyncReport report;
        auto out = run(report);
        emu.clear_faults();
        expect_journaled_failure(out, c, db(), {.kind = database::OpKind::Trash, .path = "a.txt", .remote_id = file_id, .uid = "u1"});
        // Apart from the journal row, the failure leaves no trace: the entry and mirror row are
        // unchanged and no tombstone claims a deletion that Drive did not carry out.
        EXPECT_EQ(entry_of(db(), "u1"), note);
        EXPECT_EQ(mirror_of(db(), file_id), row_before);
        EXPECT_TRUE(tombstones(db()).empty());
        EXPECT_FALSE(emu.file(file_id)->trashed);
        EXPECT_EQ(counted(report), 0u);

        // Recovery has to take the journal row away here, otherwise it would still be pending when
        // the next case expects just its own row.
        auto recovered = steps(*engine).recover_pending_ops();
        ASSERT_TRUE(recovered) << recovered.error();
        EXPECT_TRUE(pending(db()).empty());
    }
}

// ------------------------------------------------------------- DeleteLocal

struct DeleteLocal : EngineFixture {
    // The remote ids are made up and unknown to the emulator. That is enough because these actions
    // work from the entry and the local files.
    database::Entry note = synced_entry("u1", "r1", "Notes/a.txt", "r-notes", EntryKind::File, "hello");
    database::Entry folder = synced_entry("f1", "r-old", "Old", "root-id", EntryKind::Folder);

    // Stores the entry before acting, so a case can pass a changed copy of it. The check is
    // EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value.
    SyncResult<ActionOutcome> run(const database::Entry& entry, SyncReport& report) {
        EXPECT_TRUE(database::upsert_entry(db(), entry));
        return steps(*engine).apply_action("root-id", action_for(ActionKind::DeleteLocal, entry), report);
    }
    // Brings a table-driven test back to its start between cases. Entries and tombstones must go
    // too, because the cases reuse the same uids and remote ids. The app trash is removed without
    // being created again.
    void reset() {
        fs::remove_all(notes);
        fs::remove_all(trash);
        fs::create_directories(notes);
        ASSERT_TRUE(db().exec("DELETE FROM entries; DELETE FROM tombstones;"));
    }
};

TEST_F(DeleteLocal, UnchangedNoteGoesToTheAppTrashAtItsNotesPath) {
    write("Notes/a.txt", "hello");
    SyncReport report;
    auto out = run(note, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_FALSE(fs::exists(notes / "Notes/a.txt"));
    auto trashed = files_below(trash);
    ASSERT_EQ(trashed.size(), 1u);
    // The path must be a time stamp folder, then the note's path below the notes folder. With
    // made-up digits, 12345678_123456/Notes/a.txt matches, and so does
    // 12345678_123456_2/Notes/a.txt, where the optional suffix is used.
    EXPECT_TRUE(std::regex_match(trashed[0], std::regex(R"(\d{8}_\d{6}(_\d+)?/Notes/a\.txt)"))) << trashed[0];
    EXPECT_EQ(test::read_file(trash / trashed[0]), "hello");
    EXPECT_FALSE(entry_of(db(), "u1"));
    EXPECT_EQ(tombstones(db()), (std::vector<TombstoneRow>{{"r1", "Notes/a.txt", "remote-delete"}}));
    EXPECT_EQ(report.deleted_local, 1u);
    EXPECT_EQ(counted(report), 1u);
    EXPECT_EQ(report.changed, std::vector<std::string>{"Notes/a.txt"});
    // The deletion came from Drive, so nothing has to be sent back to it.
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(DeleteLocal, NoteWhoseContentIsNotTheSyncedOneIsKept) {
    database::Entry without_digest = note;
    // The file in this case holds exactly the synced text "hello". It is kept all the same,
    // because without a digest nothing can show that it is unchanged.
    without_digest.base_sha256.reset();
    struct Case {
        const char* name;
        database::Entry entry;
        std::string bytes;
    } cases[] = {
        {"edited since the sync", note, "hello, edited"},
        {"no digest recorded", without_digest, "hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        write("Notes/a.txt", c.bytes);
        SyncReport report;
        auto out = run(c.entry, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        EXPECT_EQ(test::read_file(notes / "Notes/a.txt"), c.bytes);
        EXPECT_TRUE(files_below(trash).empty());
        // The entry stays as it was, without a tombstone, so the note is still known as synced
        // with its old base.
        EXPECT_EQ(entry_of(db(), "u1"), c.entry);
        EXPECT_TRUE(tombstones(db()).empty());
        EXPECT_EQ(counted(report), 0u);
        EXPECT_TRUE(report.changed.empty());
    }
}

TEST_F(DeleteLocal, ItemAlreadyGoneOrNoLongerTheSameKindDropsTheEntryOnly) {
    struct Case {
        const char* name;
        bool file_entry;
        std::function<void(DeleteLocal&)> setup;
        std::vector<std::string> left;  // files left in the notes folder
    } cases[] = {
        {"note gone", true, [](DeleteLocal&) {}, {}},
        {"note path is now a folder", true, [](DeleteLocal& f) { f.write("Notes/a.txt/inner.txt", "x"); },
         {"Notes/a.txt/inner.txt"}},
        {"folder gone", false, [](DeleteLocal&) {}, {}},
        {"folder path is now a file", false, [](DeleteLocal& f) { f.write("Old", "a note"); }, {"Old"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.setup(*this);
        const auto& entry = c.file_entry ? note : folder;
        SyncReport report;
        auto out = run(entry, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);
        // Whatever has taken the path since is a different thing from the synced item and stays: a
        // folder where the note was, or a file where the folder was.
        EXPECT_EQ(files_below(notes), c.left);
        EXPECT_TRUE(files_below(trash).empty());
        EXPECT_FALSE(entry_of(db(), entry.uid));
        EXPECT_EQ(tombstones(db()),
                  (std::vector<TombstoneRow>{{entry.remote_id, entry.local_path.str(), "remote-delete"}}));
        // A file entry counts as a local deletion even though no file was removed by this action;
        // a folder entry does not. The path is reported as changed for both.
        EXPECT_EQ(report.deleted_local, c.file_entry ? 1u : 0u);
        EXPECT_EQ(report.changed, std::vector<std::string>{entry.local_path.str()});
    }
}

TEST_F(DeleteLocal, FolderHoldingOnlySkippedNamesGoesWithThemToTheAppTrash) {
    write("Old/.DS_Store", "x");
    write("Old/.velm-tmp-0123456789abcdef0123456789abcdef", "partial");
    write("Old/~$lock.docx", "lock");
    write("Old/draft.swp", "swap");
    // Neither "objects" nor "ab" is a hidden name. They count as not shown because they lie below
    // .git, so a skipped folder hides its whole content.
    write("Old/.git/objects/ab", "object");
    // Taken relative to the notes folder, these paths can be compared directly with those below
    // the stamp folder: Old/draft.swp must appear as Old/draft.swp in both.
    const auto before = files_below(notes);
    SyncReport report;
    auto out = run(folder, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_FALSE(fs::exists(notes / "Old"));
    // Nothing the sync does not carry is removed for good: all of it sits
    // in one stamp folder of the app trash, under its own path.
    std::vector<fs::path> stamps;
    for (const auto& e : fs::directory_iterator(trash)) stamps.push_back(e.path());
    ASSERT_EQ(stamps.size(), 1u);
    EXPECT_EQ(files_below(stamps[0]), before);
    EXPECT_FALSE(entry_of(db(), "f1"));
    EXPECT_EQ(tombstones(db()), (std::vector<TombstoneRow>{{"r-old", "Old", "remote-delete"}}));
    EXPECT_EQ(counted(report), 0u);
    EXPECT_EQ(report.changed, std::vector<std::string>{"Old"});
}

TEST_F(DeleteLocal, FolderThatStillShowsSomethingStaysWithItsContent) {
    struct Case {
        const char* name;
        std::function<void(DeleteLocal&)> setup;
    } cases[] = {
        {"a note kept here", [](DeleteLocal& f) { f.write("Old/kept.txt", "edited here"); }},
        {"a visible subfolder", [](DeleteLocal& f) { fs::create_directories(f.notes / "Old/sub"); }},
        {"a note beside hidden files",
         [](DeleteLocal& f) {
             // One visible note two levels down is enough to hold the folder, and the hidden file
             // beside it must then stay in place too instead of going to the app trash.
             f.write("Old/.DS_Store", "x");
             f.write("Old/deep/kept.txt", "edited here");
         }},
        {"a link to a folder elsewhere holding only hidden files",
         [](DeleteLocal& f) {
             test::write_file(f.tmp / "elsewhere/.config", "not ours");
             // The loop has already made a real folder at this path, and a symlink cannot be
             // created over it. It is still empty, so a plain remove suffices.
             fs::remove(f.notes / "Old");
             fs::create_directory_symlink(f.tmp / "elsewhere", f.notes / "Old");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fs::create_directories(notes / "Old");
        c.setup(*this);
        const auto before = files_below(notes);
        SyncReport report;
        auto out = run(folder, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Done);
        // is_directory follows links, so this holds for the linked folder as well as for the real
        // ones.
        EXPECT_TRUE(fs::is_directory(notes / "Old"));
        EXPECT_EQ(files_below(notes), before);
        // files_below does not look through the link, so the comparison above would not notice a
        // loss behind it. The file outside the notes folder is read separately.
        if (fs::is_symlink(notes / "Old")) {
            EXPECT_EQ(test::read_file(tmp / "elsewhere/.config"), "not ours");
        }
        EXPECT_FALSE(entry_of(db(), "f1"));
        // The folder is no longer synced but was not deleted, so in contrast to the case with
        // hidden files alone there is no tombstone and no changed path.
        EXPECT_TRUE(tombstones(db()).empty());
        EXPECT_EQ(counted(report), 0u);
        EXPECT_TRUE(report.changed.empty());
    }
}

TEST_F(DeleteLocal, NoteThatCannotReachTheAppTrashStaysWithItsEntry) {
    write("Notes/a.txt", "hello");
    test::write_file(tmp / "not-a-folder", "x");
    // A regular file cannot hold a stamp folder, so the move to the app trash is bound to fail.
    steps(*engine).settings().trash_dir = tmp / "not-a-folder";
    SyncReport report;
    auto out = run(note, report);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is_local());
    EXPECT_EQ(test::read_file(notes / "Notes/a.txt"), "hello");
    EXPECT_EQ(entry_of(db(), "u1"), note);
    EXPECT_TRUE(tombstones(db()).empty());
    EXPECT_EQ(counted(report), 0u);
    EXPECT_TRUE(report.changed.empty());
}

// ------------------------------------------------------------- whole runs

using DeletionRuns = OneSyncedNote;

TEST_F(DeletionRuns, ANoteTrashedInDriveGoesToTheAppTrash) {
    emu.set_trashed(file_id, true);
    // No confirmation is needed in this direction, even though the only synced note goes away;
    // compare the next test.
    auto report = engine->sync(false);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->deleted_local, 1u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_EQ(report->changed, std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    EXPECT_EQ(files_below(trash).size(), 1u);
    settled();
    EXPECT_TRUE(entries().empty());
}

TEST_F(DeletionRuns, ANoteDeletedHereGoesToDrivesTrash) {
    fs::remove(notes / "a.txt");
    // The only synced note leaving Drive is asked about first.
    auto asked = engine->sync(false);
    ASSERT_FALSE(asked);
    // One deletion out of one synced note. The run stops with this error before the item is
    // trashed, and passing true to the second run gives the consent.
    EXPECT_EQ(asked.error(), SyncError::large_deletion(1, 1));
    EXPECT_FALSE(emu.file(file_id)->trashed);
    auto report = engine->sync(true);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->deleted_remote, 1u);
    EXPECT_EQ(report->failed, 0u);
    EXPECT_TRUE(emu.file(file_id)->trashed);
    settled();
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace velmora::sync::engine::testing
