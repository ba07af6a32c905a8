// Creating folders and notes in Drive: the requests sent, the rows left in
// sync.db, the pool of generated ids, skips, Drive failures, lost answers
// and their recovery by the next run.
#include <gtest/gtest.h>

#include "drive_action_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::Action;
using planner::ActionKind;
using velmora::testing::google_error_body;
using velmora::testing::LoggedRequest;

// Notes are created under the upload path and folders under plain "/drive/v3/files", so faults and
// request counts can be aimed at one kind without touching the other.
const std::string kUploadPath = "/upload/drive/v3/files";
const std::string kIdsPath = "/drive/v3/files/generateIds";

Action upload(std::string_view path) { return upload_action(path); }
// uid and remote_id are left empty because a folder to be created has neither yet; the engine
// picks both while applying the action, and the tests read them from the entry afterwards.
Action make_folder(std::string_view path) {
    return Action{.path = rp(path),
                  .uid = {},
                  .remote_id = {},
                  .is_folder = true,
                  .conflict = {},
                  .kind = ActionKind::CreateRemoteFolder};
}

// The JSON part and the content part's type of a multipart upload body.
std::string metadata_part(const std::string& body) {
    // The boundary is read from the body itself, so the check works whatever value the engine
    // chose. rfind with position 0 tests only the start of the body: the JSON part must come
    // first, with exactly these header lines.
    const std::string boundary = body_boundary(body);
    const std::string head = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    EXPECT_EQ(body.rfind(head, 0), 0u) << body;
    auto end = body.find("\r\n--" + boundary + "\r\n", head.size());
    return body.substr(head.size(), end - head.size());
}
std::string content_part_type(const std::string& body) {
    // The marker begins with a line break, so it cannot match the first part, whose boundary opens
    // the body. What it finds is the header of the content part; an empty result means there is
    // none.
    const std::string marker = "\r\n--" + body_boundary(body) + "\r\nContent-Type: ";
    auto at = body.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    return body.substr(at, body.find("\r\n", at) - at);
}

// Adds two helpers to the shared fixture. done() uses ASSERT, which leaves only the helper itself,
// so a test goes on after a failed action and its later checks may fail too.
struct RemoteCreation : DriveActionFixture {
    // Applies and expects the action done.
    void done(const Action& a, SyncReport& report) {
        auto out = apply(a, report);
        ASSERT_TRUE(out) << out.error();
        ASSERT_EQ(*out, ActionOutcome::Done);
    }
    // Counts by name and ignores the parent. Drive allows several items of the same name in one
    // folder, so a creation that was sent twice by mistake shows up here as 2.
    std::size_t drive_items_named(const std::string& name) {
        std::size_t n = 0;
        for (const auto& f : emu.files())
            if (f.name == name) ++n;
        return n;
    }
};

TEST_F(RemoteCreation, UploadCreatesTheFileUnderAGeneratedIdAndRecordsIt) {
    write("a.txt", "hello");
    // Drops the requests made during set-up, so the counts below belong to this one upload.
    emu.clear_requests();
    SyncReport report;
    done(upload("a.txt"), report);

    EXPECT_EQ(report.uploaded, 1u);
    EXPECT_TRUE(report.changed.empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(log_rows().empty());

    auto ids = sent("GET", kIdsPath);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].query, (std::vector<std::pair<std::string, std::string>>{
                                {"count", "50"}, {"space", "drive"}, {"type", "files"}}));
    // Ids are fetched 50 at a time. One went to this note, so 49 stay in the pool for later
    // creations without another request.
    EXPECT_EQ(steps(*engine).id_pool().size(), 49u);

    auto posts = sent("POST", kUploadPath);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].query, (std::vector<std::pair<std::string, std::string>>{
                                  {"uploadType", "multipart"}, {"fields", std::string(google_drive::files::FIELDS)}}));
    EXPECT_EQ(posts[0].header("Content-Type"), "multipart/related; boundary=" + body_boundary(posts[0].body));

    auto entry = entry_at("a.txt");
    ASSERT_TRUE(entry);
    const auto h = utils::hash_bytes("hello");
    // Compared as one exact string, so the order of the keys matters as well as their values. The
    // uid and id in the request must be those stored in the entry: they are what lets a later run
    // recognise the item as its own.
    EXPECT_EQ(metadata_part(posts[0].body),
              R"({"appProperties":{"velmDevice":"test-device","velmUid":")" + entry->uid + R"("},"id":")" +
                  entry->remote_id + R"(","mimeType":"text/plain","name":"a.txt","parents":[")" + root_id + R"("]})");
    EXPECT_EQ(content_part_type(posts[0].body), "text/plain");

    auto file = emu.file(entry->remote_id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->content, "hello");
    EXPECT_EQ(file->parents, std::vector<std::string>{root_id});

    EXPECT_EQ(entry->kind, database::EntryKind::File);
    EXPECT_EQ(entry->uid.size(), 36u);
    EXPECT_EQ(entry->base_parent_id, root_id);
    EXPECT_EQ(entry->base_name, "a.txt");
    // The base fields record the content both sides agree on. They must describe the bytes sent,
    // here the 5 of "hello", or a later run would take the untouched note for an edited one.
    EXPECT_EQ(entry->base_sha256, h.sha256);
    EXPECT_EQ(entry->base_md5, h.md5);
    EXPECT_EQ(entry->base_size, 5);
    EXPECT_EQ(entry->remote_version, file->version);

    // A second row describes the item as Drive has it. It is written along with the entry and
    // carries the same uid, plus the device that the upload named.
    auto row = item(entry->remote_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "a.txt");
    EXPECT_EQ(row->parent_id, root_id);
    EXPECT_EQ(row->md5, h.md5);
    EXPECT_EQ(row->app_uid, entry->uid);
    EXPECT_EQ(row->device, "test-device");
}

TEST_F(RemoteCreation, FolderIsCreatedFromJsonMetadataWithoutDeviceAndCountsNothing) {
    fs::create_directories(notes / "Sub Folder");
    // The inner note exists on disk from the start, but creating the folder must not send it; it
    // goes up only with its own action further down.
    write("Sub Folder/b.txt", "inner");
    emu.clear_requests();
    SyncReport report;
    done(make_folder("Sub Folder"), report);
    EXPECT_EQ(report.uploaded, 0u);

    auto folder = entry_at("Sub Folder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, database::EntryKind::Folder);
    // A folder has no content, so these fields stay unset. They do not hold the hash or size of
    // empty data, which is what an empty note has.
    EXPECT_FALSE(folder->base_sha256);
    EXPECT_FALSE(folder->base_md5);
    EXPECT_FALSE(folder->base_size);
    auto posts = sent("POST", "/drive/v3/files");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].query, (std::vector<std::pair<std::string, std::string>>{
                                  {"fields", std::string(google_drive::files::FIELDS)}}));
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    // Unlike the note's metadata, this has no velmDevice, and the body is plain JSON with no
    // multipart wrapping.
    EXPECT_EQ(posts[0].body, R"({"appProperties":{"velmUid":")" + folder->uid + R"("},"id":")" + folder->remote_id +
                                 R"(","mimeType":"application/vnd.google-apps.folder","name":"Sub Folder","parents":[")" +
                                 root_id + R"("]})");
    auto row = item(folder->remote_id);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->is_folder);
    EXPECT_TRUE(pending().empty());

    // The folder's Drive id is now the parent of what it holds.
    done(upload("Sub Folder/b.txt"), report);
    // The same report served both actions, so the 1 is the note alone.
    EXPECT_EQ(report.uploaded, 1u);
    auto inner = entry_at("Sub Folder/b.txt");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->base_parent_id, folder->remote_id);
    EXPECT_EQ(emu.file(inner->remote_id)->parents, std::vector<std::string>{folder->remote_id});
}

TEST_F(RemoteCreation, ContentTypeFollowsUtf8AndTheFirst8192Bytes) {
    // The zero byte lands at offset 8191, the last one inside the first 8192 bytes, and makes the
    // note binary. One place later, at offset 8192, it is no longer looked at and the note stays
    // text. The zero is appended as a character because a string literal would end at it.
    std::string nul_at_8191(8191, 'a');
    nul_at_8191 += '\0';
    std::string nul_at_8192(8192, 'a');
    nul_at_8192 += '\0';
    std::string bad_utf8_late(9000, 'b');
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The pair sits at offset
    // 9000, past the range searched for zero bytes, which shows that the UTF-8 check covers the
    // whole content.
    bad_utf8_late += "\xC3\x28";
    struct Case {
        std::string name;
        std::string bytes;
        std::string type;
    };
    const Case cases[] = {
        {"empty.txt", "", "text/plain"},
        {"accents.txt", "caf\xC3\xA9 \xE4\xB8\xAD", "text/plain"},
        {"nul8191.bin", nul_at_8191, "application/octet-stream"},
        {"nul8192.txt", nul_at_8192, "text/plain"},
        {"late-bad-utf8.bin", bad_utf8_late, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.bytes);
        emu.clear_requests();
        SyncReport report;
        done(upload(c.name), report);
        auto posts = sent("POST", kUploadPath);
        ASSERT_EQ(posts.size(), 1u);
        // The type is sent twice, in the metadata and in the header of the content part, and the
        // two must agree.
        EXPECT_NE(metadata_part(posts[0].body).find(R"("mimeType":")" + c.type + "\""), std::string::npos);
        EXPECT_EQ(content_part_type(posts[0].body), c.type);
        auto entry = entry_at(c.name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(emu.file(entry->remote_id)->content, c.bytes);
        EXPECT_EQ(entry->base_size, static_cast<std::int64_t>(c.bytes.size()));
    }
}

TEST_F(RemoteCreation, FileOfExactlyTheLimitIsUploadedOneByteMoreIsSkipped) {
    // Changes the engine's settings in place. With a limit of 16, a note of 16 bytes goes up and
    // one of 17 is skipped: the limit itself is still allowed.
    steps(*engine).settings().max_file_bytes = 16;
    write("exact.txt", std::string(16, 'x'));
    write("over.txt", std::string(17, 'x'));
    SyncReport report;
    done(upload("exact.txt"), report);
    emu.clear_requests();
    auto out = apply(upload("over.txt"), report);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, ActionOutcome::Skipped);
    // The size is checked before anything is sent, so an oversized note costs no id and no upload.
    // It is a skip, not an error, and leaves no entry behind.
    EXPECT_TRUE(emu.requests().empty());
    EXPECT_EQ(report.uploaded, 1u);
    EXPECT_FALSE(entry_at("over.txt"));
}

TEST_F(RemoteCreation, StateChangedSincePlanningIsSkippedWithoutIdOrRequest) {
    fs::create_directories(notes / "dir");
    // This folder exists on disk but has no entry, so there is no Drive id that the note inside
    // could use as its parent.
    fs::create_directories(notes / "unsynced");
    write("unsynced/c.txt", "c");
    write("now-a-file", "not a folder");
    write("a.txt", "a");
    // An entry for "A.TXT" stands in the way of uploading "a.txt". Names that differ only in case
    // are treated as a clash, so the action is skipped and no second entry is made.
    database::Entry upper{.uid = "u-upper", .local_path = rp("A.TXT"), .remote_id = "r-upper"};
    upper.last_synced_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(database::upsert_entry(db(), upper));
    fs::create_directories(notes / "known");
    database::Entry known{.uid = "u-known", .kind = database::EntryKind::Folder, .local_path = rp("known"),
                          .remote_id = "r-known"};
    known.last_synced_at = "2026-01-01T00:00:00Z";
    ASSERT_TRUE(database::upsert_entry(db(), known));

    const struct {
        const char* why;
        Action action;
    } cases[] = {
        {"file missing", upload("missing.txt")},
        {"file is a folder", upload("dir")},
        {"folder missing", make_folder("gone")},
        {"folder replaced by a file", make_folder("now-a-file")},
        {"parent folder not in Drive", upload("unsynced/c.txt")},
        {"entry differs in letter case only", upload("a.txt")},
        {"folder already has an entry", make_folder("known")},
    };
    // Compared at the end, so a skip that adds, drops or alters an entry is caught even when the
    // number of rows stays the same.
    const auto entries_before = entries();
    emu.clear_requests();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SyncReport report;
        auto out = apply(c.action, report);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, ActionOutcome::Skipped);
        EXPECT_EQ(report.uploaded, 0u);
    }
    EXPECT_TRUE(emu.requests().empty());
    // The pool was never filled, so each of these checks ran before an id was asked for. The empty
    // pending list shows the same for the journal row.
    EXPECT_TRUE(steps(*engine).id_pool().empty());
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(entries(), entries_before);
}

TEST_F(RemoteCreation, IdPoolHandsOutIdsInDriveOrderAndAsksAgainWhenEmpty) {
    emu.clear_requests();
    // The two faults are used up in order: the first request yields two ids, the second an empty
    // list, and from the third on the emulator answers by itself.
    emu.push_fault(velmora::testing::Fault::on("GET", kIdsPath).status_code(200, R"({"ids":["id1","id2"]})"));
    emu.push_fault(velmora::testing::Fault::on("GET", kIdsPath).status_code(200, R"({"ids":[]})"));
    auto first = steps(*engine).next_remote_id();
    auto second = steps(*engine).next_remote_id();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, "id1");
    EXPECT_EQ(*second, "id2");
    EXPECT_EQ(sent("GET", kIdsPath).size(), 1u);

    // An empty list is reported as an error after a single request. The engine does not keep
    // asking, but the next call tries again, as the refill below shows.
    auto empty = steps(*engine).next_remote_id();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), SyncError(DriveError::other("generateIds returned no ids")));
    EXPECT_EQ(sent("GET", kIdsPath).size(), 2u);

    auto refilled = steps(*engine).next_remote_id();  // the emulator's own 50
    ASSERT_TRUE(refilled) << refilled.error();
    EXPECT_EQ(sent("GET", kIdsPath).size(), 3u);
    EXPECT_EQ(steps(*engine).id_pool().size(), 49u);
}

TEST_F(RemoteCreation, TheFiftyFirstCreationMakesTheSecondIdRequest) {
    emu.clear_requests();  // the app folder's own id request
    SyncReport report;
    for (int i = 0; i < 50; ++i) {
        auto name = "f" + std::to_string(i);
        fs::create_directories(notes / name);
        done(make_folder(name), report);
        // A skipped action in between takes no id.
        auto skipped = apply(make_folder("absent"), report);
        ASSERT_TRUE(skipped && *skipped == ActionOutcome::Skipped);
    }
    EXPECT_EQ(sent("GET", kIdsPath).size(), 1u);
    EXPECT_TRUE(steps(*engine).id_pool().empty());
    // The pool is empty at this point, so this folder, the 51st, is the first that has to ask for
    // more ids.
    fs::create_directories(notes / "f50");
    done(make_folder("f50"), report);
    EXPECT_EQ(sent("GET", kIdsPath).size(), 2u);
    EXPECT_EQ(entries().size(), 51u);
}

TEST_F(RemoteCreation, DriveFailuresLeaveWhatTheyShould) {
    write("a.txt", "hello");
    // Ids failing: nothing journaled.
    emu.push_fault(velmora::testing::Fault::on("GET", kIdsPath).status_code(400));
    SyncReport report;
    auto out = apply(upload("a.txt"), report);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), static_cast<std::uint16_t>(DriveError::Kind::Api));
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(steps(*engine).id_pool().empty());

    // The create failing: the row stays with one attempt and the error's text.
    emu.push_fault(velmora::testing::Fault::on("POST", kUploadPath).status_code(500).repeat(5));
    out = apply(upload("a.txt"), report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Server);
    EXPECT_EQ(sent("POST", kUploadPath).size(), 5u);
    auto rows = pending();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, database::OpKind::CreateFile);
    EXPECT_EQ(rows[0].path, "a.txt");
    EXPECT_EQ(rows[0].attempts, 1);
    EXPECT_EQ(rows[0].last_error, out.error().drive().display());
    EXPECT_EQ(rows[0].op_id.size(), 36u);
    ASSERT_TRUE(rows[0].remote_id && rows[0].uid);
    EXPECT_EQ(rows[0].uid->size(), 36u);
    // The first id request failed and gave nothing, the second brought 50. The id used for the
    // failed upload does not go back into the pool.
    EXPECT_EQ(steps(*engine).id_pool().size(), 49u);
    EXPECT_FALSE(emu.file(*rows[0].remote_id));
    EXPECT_TRUE(entries().empty());
    EXPECT_FALSE(item(*rows[0].remote_id));
    EXPECT_EQ(report.uploaded, 0u);

    // A later attempt takes a new id and writes its own row.
    done(upload("a.txt"), report);
    // The successful attempt removed its own row. The one still here belongs to the failed
    // attempt, whose id differs from the new entry's, and is left for recovery to settle.
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_NE(entry_at("a.txt")->remote_id, *rows[0].remote_id);
    EXPECT_EQ(report.uploaded, 1u);
}

TEST_F(RemoteCreation, LostAnswerIsReadBackAfterTheRepeatIsAnswered409) {
    write("a.txt", "hello");
    emu.clear_requests();
    // Drive stores the note but the reply never arrives. The engine repeats the request with the
    // same id, so Drive answers 409 and makes no second file; one GET by that id then supplies
    // what has to be recorded.
    emu.push_fault(velmora::testing::Fault::on("POST", kUploadPath).answer_lost());
    SyncReport report;
    done(upload("a.txt"), report);
    EXPECT_EQ(report.uploaded, 1u);
    EXPECT_EQ(drive_items_named("a.txt"), 1u);
    auto posts = sent("POST", kUploadPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].status, 409);
    EXPECT_EQ(posts[0].body, posts[1].body);  // the very same request again
    auto entry = entry_at("a.txt");
    ASSERT_TRUE(entry);
    EXPECT_EQ(sent("GET", "/drive/v3/files/" + entry->remote_id).size(), 1u);
    EXPECT_EQ(entry->base_md5, utils::hash_bytes("hello").md5);
    EXPECT_TRUE(item(entry->remote_id));
    EXPECT_TRUE(pending().empty());
}

// A 409 whose read-back shows another item under the id (not made for
// this entry) is not adopted: the note is created under a new id.
TEST_F(RemoteCreation, ReadBackOfAnotherItemIsNotAdoptedAndTheNoteIsCreatedAgain) {
    const std::string other = emu.add_file("other.txt", root_id, "someone else's", {{"velmUid", "not-this-one"}});
    write("a.txt", "hello");
    // Puts the id of an existing file into the pool, so the first create runs into a taken id and
    // gets a 409 just as a repeated request would.
    steps(*engine).id_pool().push_back(other);
    emu.clear_requests();
    SyncReport report;
    done(upload("a.txt"), report);

    auto entry = entry_at("a.txt");
    ASSERT_TRUE(entry);
    // Only the velmUid tells the two situations apart: this item carries "not-this-one", so it is
    // somebody else's. Adopting it would tie the note to a foreign file, and a later sync could
    // overwrite that file.
    EXPECT_NE(entry->remote_id, other);
    ASSERT_TRUE(emu.file(entry->remote_id));
    EXPECT_EQ(emu.file(entry->remote_id)->content, "hello");
    EXPECT_EQ(emu.file(entry->remote_id)->app_properties.at("velmUid"), entry->uid);
    EXPECT_EQ(emu.file(other)->content, "someone else's");
    EXPECT_EQ(emu.file(other)->name, "other.txt");
    auto posts = sent("POST", kUploadPath);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].status, 409);
    EXPECT_EQ(posts[1].status, 200);
    EXPECT_EQ(sent("GET", "/drive/v3/files/" + other).size(), 1u);
    // The item was read back but must leave no row, since nothing about it was accepted.
    EXPECT_FALSE(item(other));
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(report.uploaded, 1u);
}

// Drive stores a new note with other bytes than were sent: the action
// fails with the warning, and the entry's base matches neither side, so the
// next run keeps both versions.
TEST_F(RemoteCreation, UploadStoredWithOtherBytesFailsAndTheNextRunKeepsBoth) {
    write("a.txt", "hello");
    emu.push_fault(velmora::testing::Fault::on("POST", kUploadPath).content_altered());
    SyncReport report;
    auto out = apply(upload("a.txt"), report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Other);
    EXPECT_EQ(report.uploaded, 0u);
    EXPECT_TRUE(logged(database::LogLevel::Warn, "checksum mismatch after uploading a.txt"));
    // The action failed, yet no row stays pending: the file exists in Drive and its entry has been
    // written, so there is nothing for recovery to find out.
    EXPECT_TRUE(pending().empty());
    auto entry = entry_at("a.txt");
    ASSERT_TRUE(entry);
    const std::string stored = emu.file(entry->remote_id)->content;
    ASSERT_NE(stored, "hello");
    EXPECT_NE(entry->base_sha256, utils::hash_bytes("hello").sha256);

    // With a base that matches neither side, the run sees both as changed and treats them as a
    // conflict. The local "hello" keeps the name a.txt on both sides, and the altered bytes from
    // Drive are saved in a separate note, the only path listed in changed.
    auto run = engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->conflicts, 1u);
    EXPECT_EQ(run->failed, 0u);
    EXPECT_EQ(emu.file(entry->remote_id)->content, "hello");
    EXPECT_EQ(test::read_file(notes / "a.txt"), "hello");
    ASSERT_EQ(run->changed.size(), 1u);
    EXPECT_EQ(test::read_file(notes / run->changed[0]), stored);
    EXPECT_TRUE(pending().empty());
}

TEST_F(RemoteCreation, FailedReadBackAfter409KeepsTheRowAsWritten) {
    fs::create_directories(notes / "d");
    // The folder is created but its reply is lost, the repeat gets a 409, and the GET that should
    // settle the matter is refused. The engine now knows that the id is taken, but not by what.
    emu.push_fault(velmora::testing::Fault::on("POST", "/drive/v3/files").answer_lost());
    emu.push_fault(velmora::testing::Fault::on("GET", "/drive/v3/files/1")
                       .status_code(403, google_error_body(403, "no access", "insufficientFilePermissions")));
    SyncReport report;
    auto out = apply(make_folder("d"), report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_drive());
    EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Forbidden);
    auto rows = pending();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, database::OpKind::CreateFolder);
    // No attempt is counted and no error text stored, unlike after a create that Drive answered
    // with 500. The row must stay, because it is the only local record of a folder that does exist
    // in Drive.
    EXPECT_EQ(rows[0].attempts, 0);
    EXPECT_FALSE(rows[0].last_error);
    EXPECT_TRUE(emu.file(*rows[0].remote_id));
    EXPECT_TRUE(entries().empty());
}

TEST_F(RemoteCreation, FailedRecordingLeavesTheDriveItemAndTheRow) {
    write("a.txt", "hello");
    // A temporary trigger belongs to the connection that made it, here the engine's. It lets the
    // upload succeed and then makes the insert into entries fail, which gives a fault after Drive
    // has already changed.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER no_entries BEFORE INSERT ON entries "
                          "BEGIN SELECT RAISE(ABORT, 'entries are read-only'); END"));
    SyncReport report;
    auto out = apply(upload("a.txt"), report);
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().is_local());
    EXPECT_NE(out.error().local_text().find("entries are read-only"), std::string::npos);
    EXPECT_EQ(report.uploaded, 0u);
    auto rows = pending();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 0);
    // The local transaction can be rolled back but the file in Drive cannot. The pending row was
    // written earlier and survives with the file's id, so a later run can still find it.
    EXPECT_TRUE(emu.file(*rows[0].remote_id));
    // Rolled back: not even the mirror row stays.
    EXPECT_FALSE(item(*rows[0].remote_id));
}

// A create that reached Drive although no answer ever came back: the
// action fails, and the next run adopts the item instead of creating it twice.
TEST_F(RemoteCreation, CreateWhoseAnswersWereAllLostIsAdoptedByTheNextRun) {
    struct Case {
        Action action;
        std::string prefix;
        database::EntryKind kind;
    };
    fs::create_directories(notes / "d");
    write("a.txt", "hello");
    const Case cases[] = {{make_folder("d"), "/drive/v3/files", database::EntryKind::Folder},
                          {upload("a.txt"), kUploadPath, database::EntryKind::File}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action.path.str());
        // The first POST is carried out but its answer is lost, and every repeat is dropped before
        // Drive can reply with a 409. The count of 100 only has to exceed the number of tries the
        // engine makes.
        emu.push_fault(velmora::testing::Fault::on("POST", c.prefix).answer_lost());
        emu.push_fault(velmora::testing::Fault::on("POST", c.prefix).dropped().repeat(100));
        SyncReport report;
        auto out = apply(c.action, report);
        ASSERT_FALSE(out);
        ASSERT_TRUE(out.error().is_drive());
        EXPECT_EQ(out.error().drive().kind(), DriveError::Kind::Network);
        // Dropped answers are still queued at this point; left in place, they would also hit the
        // requests of the next case.
        emu.clear_faults();
        auto rows = pending();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].attempts, 1);
        const auto row = rows[0];
        ASSERT_TRUE(emu.file(*row.remote_id));

        // Recovery is called directly, not through a whole run, so the entry found below can only
        // come from the pending row and not from pairing files by name.
        ASSERT_TRUE(steps(*engine).recover_pending_ops());
        EXPECT_TRUE(pending().empty());
        auto entry = entry_at(c.action.path.str());
        ASSERT_TRUE(entry);
        // Both ids must be those of the pending row: the item in Drive already carries this uid,
        // and a new one would no longer match it.
        EXPECT_EQ(entry->uid, row.uid);
        EXPECT_EQ(entry->remote_id, row.remote_id);
        EXPECT_EQ(entry->kind, c.kind);
        EXPECT_TRUE(item(*row.remote_id));
    }
    // The adopted note gets the hash of its content as its base, so the whole run that follows
    // sees an unchanged file and sends nothing.
    EXPECT_EQ(entry_at("a.txt")->base_sha256, utils::hash_bytes("hello").sha256);

    // A whole run now has nothing left to create.
    emu.clear_requests();
    auto run = engine->sync(false);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->uploaded, 0u);
    EXPECT_EQ(run->failed, 0u);
    EXPECT_TRUE(sent("POST", kUploadPath).empty());
    EXPECT_TRUE(sent("POST", "/drive/v3/files").empty());
    EXPECT_EQ(drive_items_named("a.txt"), 1u);
    EXPECT_EQ(drive_items_named("d"), 1u);
}

TEST_F(RemoteCreation, RunEndedByALostUploadIsSettledByTheNextRunWithoutADuplicate) {
    write("a.txt", "hello");
    emu.push_fault(velmora::testing::Fault::on("POST", kUploadPath).answer_lost());
    emu.push_fault(velmora::testing::Fault::on("POST", kUploadPath).dropped().repeat(100));
    auto first = engine->sync(false);
    // A lost connection ends the whole run with an error. This differs from a refusal by Drive,
    // which is counted in failed while the run goes on.
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().tag(), static_cast<std::uint16_t>(DriveError::Kind::Network));
    emu.clear_faults();
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_EQ(drive_items_named("a.txt"), 1u);

    emu.clear_requests();
    auto second = engine->sync(false);
    ASSERT_TRUE(second) << second.error();
    // The recovered note is not counted as uploaded, because this run sent no content; the log
    // line checked below is where the recovery shows.
    EXPECT_EQ(second->uploaded, 0u);
    EXPECT_TRUE(sent("POST", kUploadPath).empty());
    EXPECT_EQ(drive_items_named("a.txt"), 1u);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(logged(database::LogLevel::Info, "recovered interrupted upload of a.txt"));
    ASSERT_EQ(entries().size(), 1u);
}

TEST_F(RemoteCreation, WholeRunsSendTheLocalTreeOnceAndSkipWhatHangsOffAFailedFolder) {
    fs::create_directories(notes / "sub");
    write("sub/b.txt", "bee");
    write("a.txt", "hello");
    fs::create_directories(notes / "blocked");
    write("blocked/c.txt", "sea");
    // The folder "blocked" is refused; the note inside it must wait.
    emu.push_fault(velmora::testing::Fault::on("POST", "/drive/v3/files")
                       .status_code(403, google_error_body(403, "no", "insufficientFilePermissions")));
    auto first = engine->sync(false);
    ASSERT_TRUE(first) << first.error();
    // The two are a.txt and sub/b.txt. The refused folder is the one failure; the note inside it
    // is held back and not counted as a second one.
    EXPECT_EQ(first->uploaded, 2u);
    EXPECT_EQ(first->failed, 1u);
    EXPECT_TRUE(first->changed.empty());
    EXPECT_EQ(drive_items_named("c.txt"), 0u);
    EXPECT_TRUE(entry_at("sub/b.txt"));
    EXPECT_FALSE(entry_at("blocked/c.txt"));

    emu.clear_requests();
    auto second = engine->sync(false);
    ASSERT_TRUE(second) << second.error();
    // The folder is created this time and its note follows in the same run. The count is 1 because
    // folders are not included in it.
    EXPECT_EQ(second->uploaded, 1u);
    EXPECT_EQ(second->failed, 0u);
    // Three notes and two folders: a.txt, sub, sub/b.txt, blocked and blocked/c.txt.
    EXPECT_EQ(entries().size(), 5u);
    EXPECT_TRUE(pending().empty());

    emu.clear_requests();
    auto third = engine->sync(false);
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->uploaded, 0u);
    EXPECT_TRUE(sent("POST", kUploadPath).empty());
    EXPECT_TRUE(sent("POST", "/drive/v3/files").empty());
    // Looks at Drive itself after all three runs: whatever the reports say, the retried folder and
    // the rest of the tree must exist exactly once.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "sub", "blocked"}) EXPECT_EQ(drive_items_named(name), 1u) << name;
}

}  // namespace
}  // namespace velmora::sync::engine::testing
