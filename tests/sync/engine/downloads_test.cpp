// Bringing Drive's side to this device: new folders, new notes and content
// changed only in Drive, with the checksum, the size limit, the mirror rows
// and the notes-folder lock.
#include <gtest/gtest.h>

#include <thread>

#include "sync/engine/download_fixture.hpp"

namespace velmora::sync::engine::testing {
namespace {

using namespace std::chrono_literals;
using velmora::testing::google_error_body;

struct Downloads : DownloadWorld, ::testing::Test {
    // The path is the one from planning and may be out of date by now. No uid is passed because a
    // new note has no entry yet.
    SyncResult<ActionOutcome> download(std::string_view path, const std::string& id, SyncReport& report) {
        return steps(*engine).apply_action(root_id, action_of(ActionKind::Download, path, std::nullopt, id), report);
    }
    // Hands over the path, uid and remote id of the entry but not its base, so a test that changes
    // the base must store the entry for the pull to see it.
    SyncResult<ActionOutcome> pull(const database::Entry& e, SyncReport& report) {
        return steps(*engine).apply_action(root_id, action_of(ActionKind::PullContent, e.local_path.str(), e.uid, e.remote_id),
                                    report);
    }
    SyncResult<ActionOutcome> make_folder(std::string_view path, const std::string& id, SyncReport& report) {
        auto a = action_of(ActionKind::CreateLocalFolder, path, std::nullopt, id);
        // action_of leaves this flag alone, so it is set here for the folder action.
        a.is_folder = true;
        return steps(*engine).apply_action(root_id, a, report);
    }
};

// ---------------------------------------------------------------- Download

TEST_F(Downloads, NewNoteIsWrittenAndRecordedAsSynced) {
    auto id = emu.add_file("a.txt", root_id, "from drive", {{"velmDevice", "Lab"}});
    const auto logs_before = log_rows().size();
    SyncReport report;
    auto out = download("a.txt", id, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "from drive");

    const auto file = drive_file(id);
    // drive_file asks the emulator again, so this compares the stored row with the item as it
    // stands after the download.
    EXPECT_EQ(mirror_row(id), file.to_item());
    ASSERT_EQ(entries().size(), 1u);
    auto e = entries()[0];
    const auto h = utils::hash_bytes("from drive");
    // The action carried no uid, so a new one was made; its value cannot be predicted, just its
    // length.
    EXPECT_EQ(e.uid.size(), 36u);
    EXPECT_EQ(e.kind, database::EntryKind::File);
    EXPECT_EQ(e.local_path, rp("a.txt"));
    EXPECT_EQ(e.remote_id, id);
    EXPECT_EQ(e.base_parent_id, root_id);
    EXPECT_EQ(e.base_name, "a.txt");
    // The digests and size of the base describe the bytes that were written, while the version and
    // modified time below come from Drive's metadata. A later run needs both to tell which side
    // has changed.
    EXPECT_EQ(e.base_sha256, h.sha256);
    EXPECT_EQ(e.base_md5, h.md5);
    EXPECT_EQ(e.base_size, static_cast<std::int64_t>(h.size));
    EXPECT_EQ(e.remote_version, file.to_item().version);
    EXPECT_EQ(e.remote_modified, file.modified_time);
    EXPECT_FALSE(e.last_synced_at.empty());

    EXPECT_EQ(report.downloaded, 1u);
    // counters adds up the seven counters of the report. Together with downloaded being 1, a sum
    // of 1 shows that the other six are zero.
    EXPECT_EQ(counters(report), 1u);
    EXPECT_EQ(report.changed, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(pending_ops(), 0u);
    // An ordinary download adds no log row, even for an item that carries a device property.
    EXPECT_EQ(log_rows().size(), logs_before);
}

TEST_F(Downloads, NoteLandsInTheCurrentLocalFolderOfItsDriveParent) {
    // The Drive folder "Work" was renamed locally earlier in the run; the
    // file was planned under the old name.
    auto work = synced_folder("Work", root_id, "Projects");
    // synced_folder records the mirror row and the entry but creates nothing on disk, so the
    // renamed folder is made by hand.
    fs::create_directories(notes / "Projects");
    auto id = emu.add_file("plan.txt", work, "plan");
    SyncReport report;
    // The folder part of the planned path is not used. The item's parent is the Drive folder whose
    // entry now lies at Projects, so Work/plan.txt becomes Projects/plan.txt.
    auto out = download("Work/plan.txt", id, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "Projects/plan.txt"), "plan");
    EXPECT_FALSE(fs::exists(notes / "Work"));
    EXPECT_TRUE(entry_at("Projects/plan.txt"));
    EXPECT_EQ(report.changed, std::vector<std::string>{"Projects/plan.txt"});

    // Moved in Drive to the top since the plan: it lands at the top.
    auto moved = emu.add_file("m.txt", work, "m");
    emu.move(moved, root_id);
    // The metadata read shows the root as parent, so the planned Work/m.txt becomes m.txt.
    ASSERT_TRUE(download("Work/m.txt", moved, report));
    EXPECT_EQ(test::read_file(notes / "m.txt"), "m");
}

TEST_F(Downloads, OccupiedTargetIsSkippedAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> occupy;
        const char* survivor;  // a file that must keep its text
    };
    // The last case must hold on file systems that tell A.TXT from a.txt too: the names would
    // collide on a device that does not, so the target counts as occupied.
    const Case cases[] = {
        {"file", [&] { write("a.txt", "mine"); }, "a.txt"},
        {"folder", [&] { fs::create_directories(notes / "a.txt"); }, nullptr},
        {"name differing in case", [&] { write("A.TXT", "mine"); }, "A.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        fs::create_directories(notes);
        c.occupy();
        // Each pass adds another item named a.txt to the same Drive folder, which Drive allows.
        // They do not disturb each other because the download goes by id.
        auto id = emu.add_file("a.txt", root_id, "from drive");
        SyncReport report;
        auto out = download("a.txt", id, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        if (c.survivor) {
            EXPECT_EQ(test::read_file(notes / c.survivor), "mine");
        }
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(counters(report), 0u);
        EXPECT_TRUE(report.changed.empty());
        // The item was added without mirror_item, so the row can come only from the action, which
        // reads the metadata before it finds the target occupied.
        EXPECT_TRUE(mirror_row(id));  // refreshed on the way
    }
    // After the last case the folder holds A.TXT alone: neither a second note nor a leftover
    // temporary file lies beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 1);
}

TEST_F(Downloads, GoneOrTrashedItemIsSkippedAndTheMirrorSaysSo) {
    auto gone = emu.add_file("gone.txt", root_id, "x");
    mirror_item(gone);
    // The mirror row was written first and is now out of date. The action has to find that out
    // from Drive and remove the row, not trust it.
    emu.delete_forever(gone);
    auto trashed = emu.add_file("t.txt", root_id, "y");
    mirror_item(trashed);
    emu.set_trashed(trashed, true);
    emu.clear_requests();

    SyncReport report;
    auto out = download("gone.txt", gone, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    EXPECT_FALSE(mirror_row(gone));

    out = download("t.txt", trashed, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    ASSERT_TRUE(mirror_row(trashed));
    EXPECT_TRUE(mirror_row(trashed)->trashed);
    // Metadata and content are both GET requests on this path, so a complete download makes two.
    // One means the action stopped after the metadata.
    EXPECT_EQ(emu.count("GET", "/drive/v3/files/" + trashed), 1u);  // no content request

    EXPECT_FALSE(fs::exists(notes / "gone.txt"));
    EXPECT_FALSE(fs::exists(notes / "t.txt"));
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(counters(report), 0u);
}

TEST_F(Downloads, BytesThatDoNotMatchTheChecksumAreNeverWritten) {
    auto id = emu.add_file("a.txt", root_id, "the real text");
    // The metadata still carries the checksum of "the real text", so the replaced bytes cannot
    // match it.
    fault_on_content(id, Fault::on().status_code(200, "damaged text"));
    const auto logs_before = log_rows().size();
    SyncReport report;
    auto out = download("a.txt", id, report);
    ASSERT_TRUE(out) << out.error();
    // A mismatch is not an error of the run: the note is skipped, with no entry recorded, and can
    // be fetched again later.
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(log_rows().size(), logs_before);
    EXPECT_EQ(mirror_row(id), drive_file(id).to_item());
    EXPECT_EQ(counters(report), 0u);

    // Without a checksum from Drive the bytes are taken as they come.
    metadata_without_md5(id);
    out = download("a.txt", id, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "the real text");
    ASSERT_TRUE(entry_at("a.txt"));
    // Drive gave no checksum this time, so the recorded one was computed from the downloaded
    // bytes.
    EXPECT_EQ(entry_at("a.txt")->base_md5, utils::hash_bytes("the real text").md5);
}

TEST_F(Downloads, SizeLimitAcceptsExactlyTheLimitAndRefusesOneByteMore) {
    // The engine is replaced by one that accepts at most 64 bytes per note; the two texts lie on
    // either side of that limit.
    engine = make_engine(64);
    const std::string exact(64, 'a'), over(65, 'b');
    auto ok = emu.add_file("ok.txt", root_id, exact);
    SyncReport report;
    auto out = download("ok.txt", ok, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "ok.txt"), exact);

    struct Case {
        const char* name;
        bool without_length;
        std::string text;
    };
    // When the response announces its length, the download is refused with the number, here 65.
    // Without a length the limit is noticed only while the bytes come in, when the total is
    // unknown, so the message has no number.
    const Case cases[] = {{"announced", false, "file too large (65 bytes)"},
                          {"found while reading", true, "file too large"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto big = emu.add_file(std::string("big-") + c.name + ".txt", root_id, over);
        if (c.without_length) fault_on_content(big, Fault::on().without_length());
        SyncReport r;
        out = download(std::string("big-") + c.name + ".txt", big, r);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), SyncError(DriveError::other(c.text)));
        EXPECT_FALSE(fs::exists(notes / (std::string("big-") + c.name + ".txt")));
        EXPECT_EQ(counters(r), 0u);
    }
    // The one entry belongs to ok.txt; neither refused file was recorded.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(Downloads, DriveFailuresAreReturnedUnchangedAndNothingIsRecorded) {
    struct Case {
        const char* name;
        bool on_content;
        Fault fault;
        std::uint16_t tag;
        bool row_refreshed;
    };
    // The 503 and the dropped connection are repeated so that retries cannot get through. The 403
    // and 404 are set once and still end the download, which shows that they are not retried.
    const Case cases[] = {
        {"server error on the metadata read", false, Fault::on().status_code(503).repeat(10), 3, false},
        {"forbidden on the metadata read", false, Fault::on().status_code(403, google_error_body(403, "no", "forbidden")),
         6, false},
        {"not found on the content request", true, Fault::on().status_code(404), 4, true},
        {"connection dropped on the content request", true, Fault::on().dropped().repeat(10), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(database::clear_remote_items(db()));
        auto id = emu.add_file("a.txt", root_id, "x");
        if (c.on_content) {
            fault_on_content(id, c.fault);
        } else {
            // The metadata read is the first GET on this path, so the fault can be queued
            // directly. For the content request, fault_on_content first lets one GET pass.
            Fault f = c.fault;
            f.method = "GET";
            f.path_prefix = "/drive/v3/files/" + id;
            emu.push_fault(f);
        }
        SyncReport report;
        auto out = download("a.txt", id, report);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().tag(), c.tag) << out.error();
        // The row is written between the two requests: a failed metadata read leaves none, while a
        // failed content request comes after the row was stored.
        EXPECT_EQ(mirror_row(id).has_value(), c.row_refreshed);
        EXPECT_FALSE(fs::exists(notes / "a.txt"));
        EXPECT_TRUE(entries().empty());
        EXPECT_EQ(counters(report), 0u);
        emu.clear_faults();
        emu.delete_forever(id);
    }
}

// ---------------------------------------------------------------- PullContent

TEST_F(Downloads, PullReplacesAnUnchangedNoteAndMovesItsBase) {
    auto e = synced_note("a.txt", "v1");
    emu.set_content(e.remote_id, "v2 from the other device");
    SyncReport report;
    auto out = pull(e, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "v2 from the other device");

    const auto file = drive_file(e.remote_id);
    const auto h = utils::hash_bytes("v2 from the other device");
    auto after = *entry_at("a.txt");
    // Starting from the old entry makes the comparison cover the untouched fields too: uid, path,
    // parent and name must survive the pull.
    database::Entry expected = e;
    expected.base_sha256 = h.sha256;
    expected.base_md5 = h.md5;
    expected.base_size = static_cast<std::int64_t>(h.size);
    expected.remote_version = file.to_item().version;
    expected.remote_modified = file.modified_time;
    // The time of the sync cannot be predicted, so it is taken over from the result and is not
    // checked here.
    expected.last_synced_at = after.last_synced_at;
    EXPECT_EQ(after, expected);
    // Makes sure the version really moved; otherwise an entry that kept its old version could pass
    // the comparison above.
    EXPECT_NE(after.remote_version, e.remote_version);
    EXPECT_EQ(mirror_row(e.remote_id), file.to_item());
    EXPECT_EQ(report.downloaded, 1u);
    EXPECT_EQ(counters(report), 1u);
    EXPECT_EQ(report.changed, std::vector<std::string>{"a.txt"});
}

TEST_F(Downloads, PullNeverOverwritesANoteChangedSincePlanning) {
    struct Case {
        const char* name;
        std::function<void(database::Entry&)> change;
        // Empty when no regular file may be at the path afterwards, which covers both the deleted
        // note and the folder in its place.
        std::optional<std::string> local_after;
    };
    const Case cases[] = {
        {"edited here", [&](database::Entry&) { write("a.txt", "my edit"); }, "my edit"},
        {"deleted here", [&](database::Entry&) { fs::remove(notes / "a.txt"); }, std::nullopt},
        {"replaced by a folder", [&](database::Entry&) {
             fs::remove(notes / "a.txt");
             fs::create_directories(notes / "a.txt");
         }, std::nullopt},
        {"entry without base",
         [&](database::Entry& e) {
             // The text is still v1, but without a digest the pull cannot tell that, so it must
             // treat the note as changed. Storing the entry is needed because the action does not
             // carry the base.
             e.base_sha256.reset();
             ASSERT_TRUE(database::upsert_entry(db(), e));
         },
         "v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        fs::create_directories(notes);
        ASSERT_TRUE(database::clear_remote_items(db()));
        for (const auto& old : entries()) ASSERT_TRUE(database::delete_entry(db(), old.uid));
        auto e = synced_note("a.txt", "v1");
        emu.set_content(e.remote_id, "v2");
        c.change(e);
        // Taken after the change, so the entry without a base is compared in its changed form.
        const auto stored = entries();
        SyncReport report;
        auto out = pull(e, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        if (c.local_after) {
            EXPECT_EQ(test::read_file(notes / "a.txt"), *c.local_after);
        } else {
            EXPECT_FALSE(fs::is_regular_file(notes / "a.txt"));
        }
        EXPECT_EQ(entries(), stored);
        EXPECT_EQ(counters(report), 0u);
        EXPECT_TRUE(report.changed.empty());
    }
}

TEST_F(Downloads, PullWaitsForASaveInProgressAndKeepsIt) {
    auto e = synced_note("a.txt", "v1");
    emu.set_content(e.remote_id, "v2");
    // synced_note has already read the item from the emulator. Counting from zero lets the loop
    // below wait for exactly two GET requests.
    emu.clear_requests();
    std::unique_lock save(*steps(*engine).io_lock());  // the window is saving
    SyncReport report;
    std::optional<SyncResult<ActionOutcome>> out;
    // The worker writes out and report, and this thread reads them only after join, so the two
    // need no lock of their own.
    std::thread worker([&] { out = pull(e, report); });
    // Once the content has been fetched the pull can only wait for the lock.
    while (emu.count("GET", "/drive/v3/files/" + e.remote_id) < 2) std::this_thread::sleep_for(1ms);
    // Gives the worker time to arrive at the lock. The result does not depend on it, because the
    // save is finished before the lock is released, and the pull must compare the note after
    // taking it.
    std::this_thread::sleep_for(20ms);
    write("a.txt", "saved in the window");
    save.unlock();
    worker.join();
    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(*out) << out->error();
    EXPECT_EQ(**out, ActionOutcome::Skipped);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "saved in the window");
    // The base still describes v1, so both the saved text and Drive's v2 differ from it and
    // neither change is lost from view.
    EXPECT_EQ(entry_at("a.txt")->base_sha256, e.base_sha256);
}

TEST_F(Downloads, PullOfAChecksumMismatchOrTooLargeContentLeavesTheNote) {
    // With a limit of 8 bytes, "garbage" at 7 passes the size check and fails on its checksum,
    // while the 23 bytes set later are refused for their size. The first is a skip, the second an
    // error.
    engine = make_engine(8);
    auto e = synced_note("a.txt", "v1");
    emu.set_content(e.remote_id, "v2");
    fault_on_content(e.remote_id, Fault::on().status_code(200, "garbage"));
    SyncReport report;
    auto out = pull(e, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    EXPECT_EQ(test::read_file(notes / "a.txt"), "v1");

    emu.set_content(e.remote_id, "longer than eight bytes");
    out = pull(e, report);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), SyncError(DriveError::other("file too large (23 bytes)")));
    EXPECT_EQ(test::read_file(notes / "a.txt"), "v1");
    // The whole entry is compared, so neither attempt moved the base or the version.
    EXPECT_EQ(*entry_at("a.txt"), e);
    EXPECT_EQ(counters(report), 0u);
}

// ---------------------------------------------------------------- CreateLocalFolder

TEST_F(Downloads, FolderIsCreatedAndRecordedWithoutCounters) {
    auto id = emu.add_folder("Work", root_id);
    // The folder action works from this row and, unlike a download, does not read the item from
    // Drive. Without the row it would be skipped.
    mirror_item(id);
    emu.clear_requests();
    SyncReport report;
    auto out = make_folder("Work", id, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_TRUE(fs::is_directory(notes / "Work"));
    EXPECT_TRUE(emu.requests().empty());  // the mirror row is all it needs

    const auto row = *mirror_row(id);
    auto e = *entry_at("Work");
    EXPECT_EQ(e.uid.size(), 36u);
    EXPECT_EQ(e.kind, database::EntryKind::Folder);
    EXPECT_EQ(e.remote_id, id);
    EXPECT_EQ(e.base_parent_id, root_id);
    EXPECT_EQ(e.base_name, "Work");
    // A folder has no content, so none of the three base values may be set.
    EXPECT_FALSE(e.base_sha256 || e.base_md5 || e.base_size);
    EXPECT_EQ(e.remote_version, row.version);
    EXPECT_EQ(e.remote_modified, row.modified);
    // New folders are not counted, but the path is still reported as changed so that the run does
    // not look like one that did nothing.
    EXPECT_EQ(counters(report), 0u);
    EXPECT_EQ(report.changed, std::vector<std::string>{"Work"});
}

TEST_F(Downloads, FolderFollowsItsParentsLocalNameAndAdoptsAnExistingFolder) {
    auto work = synced_folder("Work", root_id, "Projects");
    // This also creates the folder Projects/Sub on disk, which has no entry yet. The action must
    // take it over as it is, with the note inside.
    write("Projects/Sub/keep.txt", "kept");
    auto sub = emu.add_folder("Sub", work);
    mirror_item(sub);
    SyncReport report;
    // As with notes, the parent's entry decides the place: the planned Work/Sub becomes
    // Projects/Sub.
    auto out = make_folder("Work/Sub", sub, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(test::read_file(notes / "Projects/Sub/keep.txt"), "kept");
    EXPECT_EQ(entry_at("Projects/Sub")->remote_id, sub);
    EXPECT_EQ(report.changed, std::vector<std::string>{"Projects/Sub"});
}

TEST_F(Downloads, FolderIsSkippedWhenTheStateChangedSincePlanning) {
    struct Case {
        const char* name;
        std::function<void(const std::string& id)> change;
    };
    const Case cases[] = {
        {"no mirror row", [&](const std::string& id) { ASSERT_TRUE(database::delete_remote_item(db(), id)); }},
        {"a file at the path", [&](const std::string&) { write("Work", "a note named Work"); }},
        {"an entry at the path, other case",
         [&](const std::string&) {
             // This entry belongs to another item and has no folder on disk. The record alone
             // blocks the path, and "work" counts as the same path as "Work".
             database::Entry other{.uid = "other", .kind = database::EntryKind::Folder, .local_path = rp("work"),
                                   .remote_id = "other-id"};
             ASSERT_TRUE(database::upsert_entry(db(), other));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(notes);
        fs::create_directories(notes);
        for (const auto& old : entries()) ASSERT_TRUE(database::delete_entry(db(), old.uid));
        auto id = emu.add_folder("Work", root_id);
        mirror_item(id);
        c.change(id);
        const auto stored = entries();
        SyncReport report;
        auto out = make_folder("Work", id, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        // Checks for a folder, not for mere existence, because the second case leaves a file named
        // Work at the path.
        EXPECT_FALSE(fs::is_directory(notes / "Work"));
        EXPECT_EQ(entries(), stored);
        EXPECT_TRUE(report.changed.empty());
    }
}

TEST_F(Downloads, FolderThatCannotBeCreatedIsALocalErrorWithoutEntry) {
    auto work = synced_folder("Work", root_id, "Work");
    // The entry says Work is a folder, but a regular file lies there on disk, so Work/Sub cannot
    // be created below it.
    write("Work", "a file where the folder should be");
    auto sub = emu.add_folder("Sub", work);
    mirror_item(sub);
    SyncReport report;
    auto out = make_folder("Work/Sub", sub, report);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is_local());
    EXPECT_FALSE(entry_at("Work/Sub"));
    EXPECT_TRUE(report.changed.empty());
    // The lock was released.
    EXPECT_TRUE(steps(*engine).io_lock()->try_lock());
    // The successful try_lock above has taken the lock, so it is given back before the fixture is
    // torn down.
    steps(*engine).io_lock()->unlock();
}

// ---------------------------------------------------------------- whole runs

TEST_F(Downloads, RunsBringDriveOnlyItemsAndLaterChangesHere) {
    auto work = emu.add_folder("Work", root_id);
    auto plan = emu.add_file("plan.txt", work, "the plan");
    emu.add_file("a.txt", root_id, "top");
    auto first = engine->sync(false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->failed, 0u);
    // The two notes are counted and the folder is not, yet it has an entry of its own, which makes
    // three entries below.
    EXPECT_EQ(first->downloaded, 2u);
    EXPECT_EQ(test::read_file(notes / "Work/plan.txt"), "the plan");
    EXPECT_EQ(test::read_file(notes / "a.txt"), "top");
    EXPECT_EQ(entries().size(), 3u);

    // A second run with no change on either side must find nothing to do. It would fail if the
    // first run had recorded a base, version or mirror row that differs from what the next plan
    // compares.
    auto quiet = engine->sync(false);
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_EQ(counters(*quiet), 0u);
    EXPECT_TRUE(quiet->changed.empty());

    emu.set_content(plan, "the new plan");
    auto pulled = engine->sync(false);
    ASSERT_TRUE(pulled) << pulled.error();
    EXPECT_EQ(pulled->downloaded, 1u);
    EXPECT_EQ(pulled->failed, 0u);
    EXPECT_EQ(pulled->changed, std::vector<std::string>{"Work/plan.txt"});
    EXPECT_EQ(test::read_file(notes / "Work/plan.txt"), "the new plan");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
