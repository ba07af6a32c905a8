// Pushing a note edited here to its Drive file: the update request, the
// new base, skips after a fresh look at both sides, Drive and database
// failures, and the checksum check after the upload.
#include <gtest/gtest.h>

#include "drive_action_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::Action;
using planner::ActionKind;
using velmora::testing::Fault;
using velmora::testing::google_error_body;
using velmora::testing::LoggedRequest;


// Pushes one note at a time through apply, against the Drive emulator. A test usually creates the
// note with synced, edits a side, calls push with the entry from before, and then compares the
// request, the entry, the mirror row and the journal. That entry is the old base to measure
// against, so it must be taken before the edit.
struct ContentPush : DriveActionFixture {
    // A note written here and created in Drive; its entry as recorded.
    database::Entry synced(const std::string& name, const std::string& text) {
        // The note goes through the engine's own upload instead of rows written by hand, so the
        // Drive file, mirror row and entry agree at the start. This sends requests too, which is
        // why tests clear the log before they count.
        write(name, text);
        SyncReport report;
        auto out = apply(upload_action(name), report);
        EXPECT_TRUE(out && *out == ActionOutcome::Done);
        return entry(name);
    }
    database::Entry entry(const std::string& name) {
        // If the entry is missing, the test fails here and goes on with an entry for another path,
        // so no empty optional is dereferenced.
        auto e = entry_at(name);
        EXPECT_TRUE(e);
        return e ? *e : database::Entry{.local_path = rp("missing")};
    }
    SyncResult<ActionOutcome> push(const database::Entry& e, SyncReport& report) {
        // The ids are taken from the entry passed in and not read again, so the action can be
        // older than the database, as in a plan.
        Action a{.path = e.local_path,
                 .uid = e.uid,
                 .remote_id = e.remote_id,
                 .conflict = {},
                 .kind = ActionKind::PushContent};
        return apply(a, report);
    }
    std::vector<LoggedRequest> patches() { return sent("PATCH"); }
    // A Drive file answer as the emulator would give it, with a chosen MD5.
    std::string file_json(const database::Entry& e, std::optional<std::string> md5, std::string version) {
        // The version is passed as text because Drive writes 64-bit numbers as JSON strings.
        // Without an MD5 the key is left out altogether, not sent as null.
        nlohmann::json j = {{"id", e.remote_id},   {"name", e.base_name}, {"mimeType", "text/plain"},
                            {"parents", nlohmann::json::array({root_id})}, {"trashed", false},    {"version", version},
                            {"modifiedTime", "2026-03-01T10:00:00.000Z"}};
        if (md5) j["md5Checksum"] = *md5;
        return j.dump();
    }
};

TEST_F(ContentPush, SendsTheNewContentAndRebasesTheEntry) {
    const auto before = synced("a.txt", "first");
    // This is a copy, so it keeps the old name, parents and version when the push changes the file
    // in the emulator.
    const auto drive_before = *emu.file(before.remote_id);
    write("a.txt", "second version");
    emu.clear_requests();

    SyncReport report;
    auto out = push(before, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(report.uploaded, 1u);
    EXPECT_TRUE(report.changed.empty());

    auto sent = patches();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/upload/drive/v3/files/" + before.remote_id);
    EXPECT_EQ(sent[0].query, (std::vector<std::pair<std::string, std::string>>{
                                 {"uploadType", "multipart"}, {"fields", std::string(google_drive::files::FIELDS)}}));
    // The boundary is read from the body that was sent, and must then appear in the header, before
    // both parts and, with two closing hyphens, at the end.
    const std::string kBoundary = body_boundary(sent[0].body);
    EXPECT_EQ(sent[0].header("Content-Type"), "multipart/related; boundary=" + kBoundary);
    // The metadata part names neither `name` nor `parents`. A PATCH changes just the fields it
    // carries, so a push of content can't undo a rename or move made in Drive; the two checks on
    // the Drive file below confirm it.
    EXPECT_EQ(sent[0].body, "--" + kBoundary +
                                "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
                                R"({"appProperties":{"velmDevice":"test-device"},"mimeType":"text/plain"})"
                                "\r\n--" + kBoundary + "\r\nContent-Type: text/plain\r\n\r\nsecond version\r\n--" +
                                kBoundary + "--\r\n");

    const auto drive_after = *emu.file(before.remote_id);
    EXPECT_EQ(drive_after.content, "second version");
    EXPECT_EQ(drive_after.name, drive_before.name);
    EXPECT_EQ(drive_after.parents, drive_before.parents);
    EXPECT_GT(drive_after.version, drive_before.version);

    const auto h = utils::hash_bytes("second version");
    auto after = entry("a.txt");
    // Uid, path, name and parent must survive unchanged. The hashes and size are those of the
    // bytes sent, and the version is the one Drive gave after the upload.
    auto expected = before;
    expected.base_sha256 = h.sha256;
    expected.base_md5 = h.md5;
    expected.base_size = static_cast<std::int64_t>(h.size);
    expected.remote_version = drive_after.version;
    // The times are taken from the stored entry. remote_modified is then checked against the
    // mirror row, as both must come from the same answer.
    expected.remote_modified = after.remote_modified;
    expected.last_synced_at = after.last_synced_at;
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after.remote_modified, item(before.remote_id)->modified);

    // The mirror row has to follow as well. With the old version in it, the engine's own upload
    // could look like an edit from elsewhere.
    auto row = item(before.remote_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->md5, h.md5);
    EXPECT_EQ(row->version, drive_after.version);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(log_rows().empty());
}

// A NUL at index 3 makes the content binary, and so does "\xE9", which opens a UTF-8 sequence that
// is never completed. In the last case the NUL is at index 8192, behind the first 8192 bytes, and
// the type stays text/plain: the search for a NUL doesn't reach that far.
TEST_F(ContentPush, ContentTypeIsChosenFromTheBytesSent) {
    std::string early_nul = "abc";
    // The NUL is appended on its own because a string built from a literal such as "abc\0" would
    // end before it.
    early_nul += '\0';
    std::string late_nul(8192, 'z');
    late_nul += '\0';
    const struct {
        std::string name;
        std::string bytes;
        std::string type;
    } cases[] = {
        {"early-nul.txt", early_nul, "application/octet-stream"},
        {"bad-utf8.txt", "caf\xE9", "application/octet-stream"},
        {"late-nul.txt", late_nul, "text/plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = synced(c.name, "plain");
        write(c.name, c.bytes);
        emu.clear_requests();
        SyncReport report;
        auto out = push(e, report);
        ASSERT_TRUE(out && *out == ActionOutcome::Done);
        auto sent = patches();
        ASSERT_EQ(sent.size(), 1u);
        // The type stands in two places, the metadata and the header of the content part, and both
        // must agree.
        EXPECT_NE(sent[0].body.find(R"({"appProperties":{"velmDevice":"test-device"},"mimeType":")" + c.type +
                                    "\"}\r\n"),
                  std::string::npos);
        // The bytes are joined as std::string, so an embedded NUL is searched for like any other
        // character and doesn't cut the pattern short.
        EXPECT_NE(sent[0].body.find("\r\nContent-Type: " + c.type + "\r\n\r\n" + c.bytes + "\r\n"), std::string::npos);
        EXPECT_EQ(emu.file(e.remote_id)->content, c.bytes);
    }
}

// A plan may be out of date by the time its action runs. The push looks at the local file first
// and asks Drive only if that look still calls for an upload, so the local cases cost no request
// and the Drive cases cost one GET.
TEST_F(ContentPush, StateChangedSincePlanningIsSkipped) {
    struct Case {
        std::string why;
        std::function<void(ContentPush&, const database::Entry&)> change;
        std::size_t drive_reads;               // GET requests expected
        // What the fresh look leaves in the mirror: an edit or trashing found in Drive is stored
        // at once although the push is skipped, and a file that is gone loses its row.
        std::function<void(ContentPush&, const database::Entry&)> check_mirror;
    };
    const Case cases[] = {
        {"local file deleted", [](ContentPush& t, const database::Entry& e) { fs::remove(t.notes / e.local_path.str()); },
         0, [](ContentPush& t, const database::Entry& e) { EXPECT_TRUE(t.item(e.remote_id)); }},
        {"local file back at its base", [](ContentPush&, const database::Entry&) {}, 0,
         [](ContentPush& t, const database::Entry& e) { EXPECT_TRUE(t.item(e.remote_id)); }},
        {"local file grown past the limit",
         [](ContentPush& t, const database::Entry& e) { t.write(e.local_path.str(), std::string(2000, 'x')); }, 0,
         [](ContentPush& t, const database::Entry& e) { EXPECT_TRUE(t.item(e.remote_id)); }},
        {"Drive file deleted", [](ContentPush& t, const database::Entry& e) { t.emu.delete_forever(e.remote_id); }, 1,
         [](ContentPush& t, const database::Entry& e) { EXPECT_FALSE(t.item(e.remote_id)); }},
        {"Drive file edited elsewhere",
         [](ContentPush& t, const database::Entry& e) { t.emu.set_content(e.remote_id, "their edit"); }, 1,
         [](ContentPush& t, const database::Entry& e) {
             auto row = t.item(e.remote_id);
             ASSERT_TRUE(row);
             EXPECT_EQ(row->md5, utils::hash_bytes("their edit").md5);
             EXPECT_EQ(row->version, t.emu.file(e.remote_id)->version);
             EXPECT_NE(row->version, e.remote_version);
         }},
        {"Drive file trashed", [](ContentPush& t, const database::Entry& e) { t.emu.set_trashed(e.remote_id, true); },
         1, [](ContentPush& t, const database::Entry& e) {
             auto row = t.item(e.remote_id);
             ASSERT_TRUE(row);
             EXPECT_TRUE(row->trashed);
         }},
    };
    // "base text" and "edited here" have 9 and 11 bytes and stay under the limit of 1000; the 2000
    // bytes of the third case exceed it.
    steps(*engine).settings().max_file_bytes = 1000;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case uses its own name, n0.txt to n5.txt, so that notes left from earlier cases
        // don't interfere.
        const std::string name = "n" + std::to_string(n++) + ".txt";
        auto e = synced(name, "base text");
        // Left alone, the file still holds "base text", which equals the base, so there is nothing
        // to push.
        if (c.why != "local file back at its base") write(name, "edited here");
        // The change has to follow the write above, which would otherwise bring the deleted file
        // back or shrink the oversized one.
        c.change(*this, e);
        emu.clear_requests();
        SyncReport report;
        auto out = push(e, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        EXPECT_EQ(report.uploaded, 0u);
        EXPECT_EQ(emu.requests().size(), c.drive_reads);
        EXPECT_TRUE(patches().empty());
        EXPECT_TRUE(pending().empty());
        // The entry keeps its old base, so the next pass can plan again from the true difference.
        EXPECT_EQ(entry(name), e);
        c.check_mirror(*this, e);
    }
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(ContentPush, EntryAndDriveFileBothWithoutMd5StillPush) {
    auto e = synced("a.txt", "base");
    // With the MD5 missing on both sides, the two absent values count as equal and not as an edit
    // in Drive; otherwise such a note could not be pushed.
    e.base_md5.reset();
    ASSERT_TRUE(database::upsert_entry(db(), e));
    write("a.txt", "edited");
    // The prepared answer serves the look at Drive before the upload. The PATCH itself goes to the
    // emulator, which is why the content arrives there.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + e.remote_id).status_code(200, file_json(e, std::nullopt, "2")));
    SyncReport report;
    auto out = push(e, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(patches().size(), 1u);
    EXPECT_EQ(emu.file(e.remote_id)->content, "edited");
    // The push fills in the missing MD5 from the bytes it sent.
    EXPECT_EQ(entry("a.txt").base_md5, utils::hash_bytes("edited").md5);
    EXPECT_EQ(report.uploaded, 1u);
}

// The journal row outlives the failure because the client can't know whether a dropped request
// took effect. The entry keeps its old base until that is settled.
TEST_F(ContentPush, DriveFailuresLeaveTheUpdateRowAndTheOldBase) {
    struct Case {
        std::string why;
        Fault fault;
        DriveError::Kind kind;
    };
    const Case cases[] = {
        {"server error", Fault::on("PATCH").status_code(500).repeat(5), DriveError::Kind::Server},
        {"connection dropped", Fault::on("PATCH").dropped().repeat(100), DriveError::Kind::Network},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string name = "f" + std::to_string(n++) + ".txt";
        auto e = synced(name, "base");
        write(name, "edited");
        // The faults are set after synced and match PATCH alone, so the look at Drive before the
        // upload still succeeds.
        emu.push_fault(c.fault);
        SyncReport report;
        auto out = push(e, report);
        ASSERT_FALSE(out);
        ASSERT_TRUE(out.error().is_drive());
        EXPECT_EQ(out.error().drive().kind(), c.kind);
        EXPECT_GE(patches().size(), 5u);  // every attempt of the client
        emu.clear_faults();
        EXPECT_EQ(report.uploaded, 0u);
        // The local edit still differs from this base, so it isn't lost and a later pass can push
        // it again.
        EXPECT_EQ(entry(name), e);
        EXPECT_EQ(emu.file(e.remote_id)->content, "base");
        auto rows = pending();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, database::OpKind::Update);
        EXPECT_EQ(rows[0].path, name);
        EXPECT_EQ(rows[0].remote_id, e.remote_id);
        EXPECT_EQ(rows[0].uid, e.uid);
        // The failed push itself doesn't count as an attempt and leaves no error text in the row.
        EXPECT_EQ(rows[0].attempts, 0);
        EXPECT_FALSE(rows[0].last_error);
        EXPECT_EQ(rows[0].op_id.size(), 36u);

        // The row holds the MD5 of the bytes that were to be sent. Recovery can compare it with
        // the Drive file: here Drive has the MD5 of "base", so the update did not arrive.
        EXPECT_EQ(rows[0].content_md5, utils::hash_bytes("edited").md5);

        // The next run's recovery reads the Drive file once; it still holds
        // the old base, so the row is dropped and the entry left as it was.
        emu.clear_requests();
        ASSERT_TRUE(steps(*engine).recover_pending_ops());
        EXPECT_TRUE(pending().empty());
        ASSERT_EQ(emu.requests().size(), 1u);
        EXPECT_EQ(emu.requests()[0].method, "GET");
        EXPECT_EQ(emu.requests()[0].path, "/drive/v3/files/" + e.remote_id);
        EXPECT_EQ(entry(name), e);
    }
}

TEST_F(ContentPush, FailedDriveReadEndsTheActionBeforeAnythingIsWritten) {
    auto e = synced("a.txt", "base");
    write("a.txt", "edited");
    // The mirror row is removed beforehand so that it would be noticed if the failing action wrote
    // one.
    ASSERT_TRUE(database::delete_remote_item(db(), e.remote_id));
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + e.remote_id)
                       .status_code(403, google_error_body(403, "no", "insufficientFilePermissions")));
    SyncReport report;
    auto out = push(e, report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Forbidden);
    EXPECT_FALSE(item(e.remote_id));
    // The journal row belongs to a change request. This action ends while still reading, so it has
    // nothing to recover and leaves no row.
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(patches().empty());
}

TEST_F(ContentPush, UploadAnsweredWithoutMd5WarnsAndStillCounts) {
    auto e = synced("m.txt", "base");
    write("m.txt", "edited");
    // The answer has version "7" and no MD5, so the upload can't be confirmed. Unlike a wrong MD5,
    // which fails the push in the next test, a missing one leads just to a warning.
    emu.push_fault(Fault::on("PATCH").status_code(200, file_json(e, std::nullopt, "7")));
    SyncReport report;
    auto out = push(e, report);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, ActionOutcome::Done);
    EXPECT_EQ(report.uploaded, 1u);
    auto after = entry("m.txt");
    // The entry takes its MD5 from the bytes read here, while the mirror row keeps what Drive
    // answered, which is no MD5 at all.
    EXPECT_EQ(after.base_md5, utils::hash_bytes("edited").md5);
    EXPECT_EQ(after.base_sha256, utils::hash_bytes("edited").sha256);
    EXPECT_EQ(after.remote_version, 7);
    EXPECT_EQ(item(e.remote_id)->md5, std::nullopt);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(logged(database::LogLevel::Warn, "checksum mismatch after uploading m.txt"));
    EXPECT_EQ(log_rows().size(), 1u);
}

// Drive answers the push with the MD5 of other bytes than were sent: the
// push fails with its warning and the base stays, so the next pass sees
// both sides changed and keeps both versions, on this device and in Drive.
TEST_F(ContentPush, UploadStoredWithOtherBytesFailsKeepsTheBaseAndThenBothVersions) {
    auto e = synced("m.txt", "base");
    write("m.txt", "edited");
    emu.push_fault(Fault::on("PATCH", "/upload/drive/v3/files/").content_altered());
    SyncReport report;
    auto out = push(e, report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Other);
    EXPECT_EQ(report.uploaded, 0u);
    const std::string stored = emu.file(e.remote_id)->content;
    // If the emulator had stored the same bytes, there would be no mismatch and the rest would
    // test nothing.
    ASSERT_NE(stored, "edited");
    EXPECT_EQ(entry("m.txt"), e);  // the base stays
    // The mirror does take Drive's answer. With the entry still at "base", the disk at "edited"
    // and the mirror at the stored bytes, both sides differ from the base, which is what makes the
    // next run see a conflict.
    EXPECT_EQ(item(e.remote_id)->md5, utils::hash_bytes(stored).md5);
    // Drive did answer, so the result of the request is known and no journal row is left for
    // recovery.
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(logged(database::LogLevel::Warn, "checksum mismatch after uploading m.txt"));

    // The next run keeps both: this device's text in the note's Drive
    // file, Drive's bytes in a conflict copy here and in Drive.
    auto run = engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->conflicts, 1u);
    EXPECT_EQ(run->failed, 0u);
    EXPECT_EQ(test::read_file(notes / "m.txt"), "edited");
    EXPECT_EQ(emu.file(e.remote_id)->content, "edited");
    // The one changed path is the conflict copy; the note itself was not rewritten.
    ASSERT_EQ(run->changed.size(), 1u);
    EXPECT_EQ(test::read_file(notes / run->changed[0]), stored);
    std::size_t copies_in_drive = 0;
    // && binds tighter than +=, so each live file with the stored bytes adds 1.
    for (const auto& f : emu.files()) copies_in_drive += f.content == stored && !f.trashed;
    EXPECT_EQ(copies_in_drive, 1u);
}

TEST_F(ContentPush, MismatchWarningFollowsTheLanguage) {
    // The language is set before the note is made; the warning text is fixed at the time it is
    // logged.
    steps(*engine).settings().language = config::Language::Zh;
    auto e = synced("a.txt", "base");
    write("a.txt", "edited");
    emu.push_fault(Fault::on("PATCH").status_code(200, file_json(e, std::nullopt, "7")));
    SyncReport report;
    ASSERT_TRUE(push(e, report));
    EXPECT_TRUE(logged(database::LogLevel::Warn, "上傳「a.txt」後檢查碼不一致，下次同步會再確認"));
}

TEST_F(ContentPush, FailedRecordingKeepsTheOldBaseAndTheRow) {
    auto e = synced("a.txt", "base");
    write("a.txt", "edited");
    // Deleting the journal row is part of recording a finished push. Refusing that one statement
    // makes the recording fail after Drive has already accepted the upload.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER keep_ops BEFORE DELETE ON pending_ops "
                          "BEGIN SELECT RAISE(ABORT, 'pending rows are kept'); END"));
    SyncReport report;
    auto out = push(e, report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_local());
    EXPECT_NE(out.error().local_text().find("pending rows are kept"), std::string::npos);
    EXPECT_EQ(report.uploaded, 0u);
    // Drive is now ahead of the entry. The journal row that stays is the trace of the update, from
    // which a later run can find out that it went through.
    EXPECT_EQ(emu.file(e.remote_id)->content, "edited");
    EXPECT_EQ(entry("a.txt"), e);
    EXPECT_EQ(pending().size(), 1u);
    // The mirror keeps the row read before the upload, not the upload's answer.
    EXPECT_EQ(item(e.remote_id)->md5, utils::hash_bytes("base").md5);
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(ContentPush, WholeRunsPushALocalEditOnce) {
    write("a.txt", "one");
    // The first run creates the Drive file. The PATCH count below therefore starts from the second
    // run, after the log has been cleared.
    auto first = engine->sync(false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->uploaded, 1u);

    write("a.txt", "one and two");
    emu.clear_requests();
    auto second = engine->sync(false);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->uploaded, 1u);
    EXPECT_EQ(second->failed, 0u);
    // One request for one edit: the run doesn't send the same content twice.
    ASSERT_EQ(patches().size(), 1u);
    const auto id = entry("a.txt").remote_id;
    EXPECT_EQ(emu.file(id)->content, "one and two");

    emu.clear_requests();
    auto third = engine->sync(false);
    ASSERT_TRUE(third) << third.error();
    // Nothing was edited since, so this run shows that the second one stored a base equal to the
    // disk and a mirror row equal to Drive. If either were off, the note would be pushed or
    // fetched again.
    EXPECT_EQ(third->uploaded, 0u);
    EXPECT_TRUE(patches().empty());
    EXPECT_EQ(entry("a.txt").base_sha256, utils::hash_bytes("one and two").sha256);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
