// Every Drive file and change operation against the emulator: the exact
// request each one sends and what comes back.
#include <set>

#include <gtest/gtest.h>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "sync/google_drive/changes.hpp"
#include "sync/google_drive/files.hpp"

namespace velmora::sync::google_drive::files {
namespace {

using namespace std::chrono_literals;
using client::RetryPolicy;
using testing::DriveEmulator;
using testing::Fault;
using Kind = DriveError::Kind;

// The field list as it stands percent-encoded in the raw query, with %2C for each comma. The order
// counts, since the tests compare whole query strings.
const std::string kFieldsEnc =
    "id%2Cname%2CmimeType%2Cparents%2Ctrashed%2Cmd5Checksum%2Csize%2Cversion%2CmodifiedTime%2CcreatedTime%2C"
    "appProperties";

// Runs the real client against the emulator over HTTP. drive is built from emu's address and
// tokens, so emu has to be declared first.
struct DriveOps : ::testing::Test {
    DriveEmulator emu;
    DriveClient drive{std::make_shared<HttpClient>(HttpClient::Options{}), emu.base_url(),
                      std::make_shared<testing::EmulatorTokens>(emu), RetryPolicy{}};

    // Waits between retries return at once, so a test that runs into the retry policy does not
    // slow down.
    DriveOps() { drive.set_sleeper([](std::chrono::nanoseconds) {}); }

    // Needs at least one logged request, since back() on an empty log is undefined. Call it right
    // after the operation under test, as a later request takes its place.
    testing::LoggedRequest last() const { return emu.requests().back(); }
    // This is a request of its own and appears in the emulator's log. Used as an argument it runs
    // before the call it feeds, so last() still shows that call.
    std::string new_id() {
        auto ids = generate_ids(drive, 1);
        EXPECT_TRUE(ids);
        return ids->ids.at(0);
    }
};

TEST_F(DriveOps, ListFilesFollowsEveryPage) {
    auto folder = emu.add_folder("f", "root");
    for (int i = 0; i < 5; ++i) emu.add_file("n" + std::to_string(i), folder, "x");
    // The client asks for 1000 a page but the emulator hands out at most 2, so five files take
    // three requests: 2, 2 and 1.
    emu.set_max_page_size(2);
    auto all = list_files(drive, in_parents_term(folder));
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(all->size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*all)[i].name, "n" + std::to_string(i));
    auto log = emu.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].raw_query, "q=%27" + folder + "%27+in+parents&fields=nextPageToken%2Cfiles%28" + kFieldsEnc +
                                    "%29&pageSize=1000&spaces=drive");
    EXPECT_FALSE(log[0].param("pageToken"));
    EXPECT_TRUE(log[1].param("pageToken"));
    // Each page has to be asked for with the token from the page before; sending the same one
    // again would repeat a page.
    EXPECT_NE(log[1].param("pageToken"), log[2].param("pageToken"));

    // An error on a later page ends the call with that error.
    emu.clear_requests();
    emu.push_fault(Fault::on("GET", "/drive/v3/files"));  // the first page passes unchanged
    emu.push_fault(Fault::on("GET", "/drive/v3/files").status_code(404));
    // The faults are used in order, so the 404 meets the second page. The files already read are
    // given up: a partial list must not pass for a complete one.
    auto failed = list_files(drive, in_parents_term(folder));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::NotFound);
}

// The order matters for a backslash followed by an apostrophe. Backslashes first gives two
// backslashes and then an escaped apostrophe. The other way round, the backslash added for the
// apostrophe would itself be doubled, leaving the apostrophe bare to end the quoted text early.
TEST(DriveQueryText, EscapesBackslashesThenApostrophes) {
    EXPECT_EQ(escape_query_text(R"(a\b)"), R"(a\\b)");
    EXPECT_EQ(escape_query_text("it's"), R"(it\'s)");
    EXPECT_EQ(escape_query_text(R"(\')"), R"(\\\')");
    EXPECT_EQ(in_parents_term("o'k"), R"('o\'k' in parents)");
}

TEST_F(DriveOps, AppFolderIsFoundAndCreated) {
    // No folder yet is an empty list, not an error.
    auto none = find_root_folders(drive);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(last().param("q"),
              "name = 'Velmora' and mimeType = 'application/vnd.google-apps.folder' and 'root' in parents and "
              "trashed = false");

    // The id is fetched before the folder is created, so the caller knows it whatever becomes of
    // the create request.
    const std::string made_id = new_id();
    auto made = create_root_folder(drive, made_id);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(last().body, R"({"appProperties":{"velmRoot":"1"},"id":")" + made_id +
                               R"(","mimeType":"application/vnd.google-apps.folder",)"
                               R"("name":"Velmora","parents":["root"]})");
    EXPECT_EQ(made->id, made_id);
    EXPECT_EQ(last().header("Content-Type"), "application/json");
    EXPECT_EQ(last().raw_query, "fields=" + kFieldsEnc);
    // The request names the parent by the alias "root", but the answer carries the real id, so the
    // two must not be compared as text.
    EXPECT_EQ(made->parents, std::vector<std::string>{emu.root_id()});
    EXPECT_EQ(made->prop("velmRoot"), "1");
    EXPECT_TRUE(made->to_item().is_folder);

    // Neither a trashed one nor one deeper down counts.
    auto trashed = emu.add_folder("Velmora", "root");
    emu.set_trashed(trashed, true);
    emu.add_folder("Velmora", made->id);
    // Right name and right place but not a folder, so only the mimeType term of the query keeps it
    // out.
    emu.add_file("Velmora", "root", "not a folder");
    auto found = find_root_folders(drive);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].id, made->id);
}

TEST_F(DriveOps, GenerateIdsLimitsTheCount) {
    // The count is held between 1 and 1000: 0 is raised to 1, 5000 is cut to 1000, and 50 goes out
    // as it is.
    struct Row {
        std::uint32_t count;
        const char* sent;
    } rows[] = {{0, "1"}, {5000, "1000"}, {50, "50"}};
    for (const auto& r : rows) {
        auto ids = generate_ids(drive, r.count);
        ASSERT_TRUE(ids);
        EXPECT_EQ(last().raw_query, std::string("count=") + r.sent + "&space=drive&type=files");
        EXPECT_EQ(ids->ids.size(), std::stoul(r.sent));
    }
}

TEST_F(DriveOps, CreateFolderAndFileSendExactBodies) {
    auto app = create_root_folder(drive, new_id());
    ASSERT_TRUE(app);
    std::string fid = new_id();
    auto folder = create_folder(drive, fid, "Notes \"x\"", app->id, "uid-1");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(last().body, R"({"appProperties":{"velmUid":"uid-1"},"id":")" + fid +
                               R"(","mimeType":"application/vnd.google-apps.folder","name":"Notes \"x\"","parents":[")" +
                               app->id + R"("]})");
    EXPECT_EQ(folder->id, fid);

    std::string id = new_id();
    // Seven bytes, not six: the accented letter takes two in UTF-8. The size checked below is in
    // bytes.
    std::string content = "héllo\n";
    auto file = create_file(drive, id, "a.txt", fid, content, "uid-2", "laptop");
    ASSERT_TRUE(file) << file.error();
    auto req = last();
    EXPECT_EQ(req.path, "/upload/drive/v3/files");
    EXPECT_EQ(req.raw_query, "uploadType=multipart&fields=" + kFieldsEnc);
    const std::string type = req.header("Content-Type");
    const std::string prefix = "multipart/related; boundary=velmora_";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    // The last 8 characters of the prefix, "velmora_", belong to the boundary itself, so the cut
    // starts 8 before the prefix ends. The boundary differs from run to run, which is why the
    // expected body is built from the one that was sent.
    const std::string b = type.substr(prefix.size() - 8);
    EXPECT_EQ(b.size(), 8u + 32u);
    std::string meta = R"({"appProperties":{"velmDevice":"laptop","velmUid":"uid-2"},"id":")" + id +
                       R"(","mimeType":"text/plain","name":"a.txt","parents":[")" + fid + R"("]})";
    EXPECT_EQ(req.body, "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + meta + "\r\n--" + b +
                            "\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + b + "--\r\n");
    auto item = file->to_item();
    EXPECT_EQ(item.md5, emu.file(id)->md5());
    EXPECT_EQ(item.size, 7);
    EXPECT_EQ(item.parent_id, fid);
    EXPECT_EQ(item.app_uid, "uid-2");
    EXPECT_EQ(item.device, "laptop");
    EXPECT_EQ(emu.file(id)->content, content);

    // The same id again: Drive already holds it.
    auto again = create_file(drive, id, "a.txt", fid, content, "uid-2", "laptop");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), Kind::AlreadyExists);
    // This overload takes the MIME type from the caller instead of judging the content. The
    // explicit length 2 is needed because a string made from the bare literal would stop at its
    // first NUL and be empty.
    auto explicit_type = create_file(drive, new_id(), "b.bin", fid, "uid-3", "laptop", "application/octet-stream",
                                     std::string("\0\1", 2));
    ASSERT_TRUE(explicit_type);
    EXPECT_EQ(explicit_type->mime_type, "application/octet-stream");
}

TEST(MultipartBoundary, FreshForEveryBodyAndNeverInsideTheContent) {
    // The content is the same each time, so twenty different results show that the boundary is not
    // simply derived from it.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) seen.insert(new_boundary("content"));
    EXPECT_EQ(seen.size(), 20u);
    for (const auto& b : seen) {
        EXPECT_EQ(b.rfind("velmora_", 0), 0u) << b;
        EXPECT_LE(b.size(), 70u) << "the longest boundary multipart bodies allow";
    }
}

TEST(DeviceProperty, CutAtACharacterSoKeyAndValueFit124Bytes) {
    struct Case {
        std::string label;
        std::string sent;
    };
    const std::string x113(113, 'x');
    // The key "velmDevice" takes 10 of the 124 bytes and leaves 114 for the value. A character
    // that would cross that line is dropped whole, so the result can be shorter than the limit:
    // 113 bytes plus a two-byte letter gives 113, not 114. With 111 bytes and two three-byte
    // characters, the first ends at 114 and stays.
    const Case cases[] = {
        {"laptop", "laptop"},
        {std::string(114, 'x'), std::string(114, 'x')},
        {std::string(115, 'x'), std::string(114, 'x')},
        {x113 + "é", x113},             // two bytes would end at 115
        {x113.substr(0, 111) + "筆記", x113.substr(0, 111) + "筆"},  // the second character would end at 117
        {x113.substr(0, 110) + "😀", x113.substr(0, 110) + "😀"},  // ends exactly at 114
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(device_property_value(c.label), c.sent);
        EXPECT_LE(std::string("velmDevice").size() + device_property_value(c.label).size(), 124u);
    }
}

TEST(UploadMimeType, TextOnlyWhenValidUtf8WithoutEarlyNul) {
    // The four samples separate two checks. A NUL at byte 100 makes the content binary but one at
    // byte 9000 does not, so only a leading stretch is searched for NULs. The invalid byte at 8500
    // still counts, so the UTF-8 check reaches further.
    std::string nul_early(200, 'a');
    nul_early[100] = '\0';
    std::string nul_late(9500, 'a');
    nul_late[9000] = '\0';
    std::string bad_late(9000, 'a');
    bad_late[8500] = '\xff';
    EXPECT_EQ(upload_mime_type(""), "text/plain");
    EXPECT_EQ(upload_mime_type(nul_early), "application/octet-stream");
    EXPECT_EQ(upload_mime_type(nul_late), "text/plain");
    EXPECT_EQ(upload_mime_type(bad_late), "application/octet-stream");
}

TEST_F(DriveOps, UpdateContentMoveAndTrash) {
    auto folder_a = emu.add_folder("A", "root");
    auto folder_b = emu.add_folder("B", "root");
    // The foreign device name is there to be replaced by the update, and the uid to survive it.
    auto id = emu.add_file("n.txt", folder_a, "old", {{"velmUid", "u"}, {"velmDevice", "other"}});
    auto before = emu.file(id)->version;

    auto updated = update_content(drive, id, "new text", "laptop");
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(last().method, "PATCH");
    EXPECT_EQ(last().path, "/upload/drive/v3/files/" + id);
    // Only velmDevice is sent. Drive merges app properties on update, so the uid is left out of
    // the request and still has to be present in the answer.
    EXPECT_NE(last().body.find(R"({"appProperties":{"velmDevice":"laptop"},"mimeType":"text/plain"})"),
              std::string::npos);
    EXPECT_EQ(emu.file(id)->content, "new text");
    EXPECT_GT(updated->to_item().version, before);
    EXPECT_EQ(updated->to_item().app_uid, "u");
    EXPECT_EQ(updated->to_item().device, "laptop");

    // Without parents this is a plain rename, and the query must not mention addParents or
    // removeParents.
    auto renamed = move_file(drive, id, "m.txt", std::nullopt, std::nullopt);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(last().raw_query, "fields=" + kFieldsEnc);
    EXPECT_EQ(last().body, R"({"name":"m.txt"})");
    EXPECT_EQ(renamed->name, "m.txt");

    // A move names both the new and the old parent; adding alone would not take the file out of
    // its old folder.
    auto moved = move_file(drive, id, "m.txt", folder_b, folder_a);
    ASSERT_TRUE(moved);
    EXPECT_EQ(last().raw_query, "fields=" + kFieldsEnc + "&addParents=" + folder_b + "&removeParents=" + folder_a);
    EXPECT_EQ(moved->parents, std::vector<std::string>{folder_b});

    auto trashed = trash_file(drive, id);
    ASSERT_TRUE(trashed);
    EXPECT_EQ(last().body, R"({"trashed":true})");
    EXPECT_TRUE(trashed->trashed);
    // Trashing does not delete: the file can still be fetched by its id, with its trashed flag
    // set. Only delete_forever below turns it into NotFound.
    auto got = get_file(drive, id);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->trashed);
    EXPECT_EQ(last().raw_query, "fields=" + kFieldsEnc);

    emu.delete_forever(id);
    for (auto r : {get_file(drive, id), trash_file(drive, id), move_file(drive, id, "x", std::nullopt, std::nullopt)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), Kind::NotFound);
    }
}

TEST_F(DriveOps, IdsOutsideTheSafeAlphabetNeverReachAPath) {
    // Each of these would change the request if pasted into a path: an empty id would address the
    // collection, "../" or a slash another resource, and "?" would start a query.
    for (std::string bad : {"", "../about", "a b", "a/b", "id?alt=media", "x%2F", "é"}) {
        emu.clear_requests();
        auto r = get_file(drive, bad);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), DriveError::other("invalid Drive file id")) << bad;
        EXPECT_FALSE(download(drive, bad, 10));
        EXPECT_FALSE(update_content(drive, bad, "x", "d"));
        EXPECT_FALSE(move_file(drive, bad, "n", std::nullopt, std::nullopt));
        EXPECT_FALSE(trash_file(drive, bad));
        // The refusal has to come before anything is sent, for all five operations; a 404 from the
        // emulator would not be enough.
        EXPECT_TRUE(emu.requests().empty()) << bad;
    }
}

TEST_F(DriveOps, DownloadRespectsTheByteLimit) {
    auto ten = emu.add_file("ten", "root", "0123456789");
    auto eleven = emu.add_file("eleven", "root", "0123456789A");
    auto ok = download(drive, ten, 10);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(*ok, "0123456789");
    EXPECT_EQ(last().raw_query, "alt=media");

    // The answer announces 11 bytes, so the download is refused on the length alone and the error
    // can name the size.
    auto announced = download(drive, eleven, 10);
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error(), DriveError::other("file too large (11 bytes)"));

    // With no length announced the excess shows only while the body is being read, so the limit
    // must hold there too, and the message has no size to give.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + eleven).without_length());
    auto streamed = download(drive, eleven, 10);
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error(), DriveError::other("file too large"));

    // Exactly 10 bytes without an announced length must pass: the limit is inclusive, and reaching
    // it is not yet an error.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + ten).without_length());
    auto exact = download(drive, ten, 10);
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, "0123456789");

    // A body that ends early must be an error and never a shorter file. The fault works only once,
    // so a second attempt would have succeeded; the error shows that the client does not make one.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + ten).truncated());
    auto cut = download(drive, ten, 10);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind(), Kind::Network);

    // A folder has no content to download, and the refusal arrives as Forbidden rather than
    // NotFound.
    auto folder = emu.add_folder("f", "root");
    auto not_file = download(drive, folder, 10);
    ASSERT_FALSE(not_file);
    EXPECT_EQ(not_file.error().kind(), Kind::Forbidden);
}

TEST_F(DriveOps, ListChildrenWalksLevelsInBatchesOfForty) {
    auto app = emu.add_folder("Velmora", "root");
    auto empty = list_children(drive, app);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(emu.count("GET", "/drive/v3/files"), 1u);

    std::vector<std::string> subs;
    // One more than a batch holds, so the second level needs two requests.
    for (int i = 0; i < 41; ++i) subs.push_back(emu.add_folder("d" + std::to_string(i), app));
    // Placed under the 41st folder, so it is found only if the second, short batch is sent as
    // well.
    auto deep = emu.add_file("deep.txt", subs[40], "x");
    auto doc = emu.add_file("doc", subs[0], "", {}, "application/vnd.google-apps.document");
    auto gone = emu.add_file("gone.txt", subs[1], "x");
    emu.set_trashed(gone, true);
    auto trashed_folder = emu.add_folder("tf", app);
    // Not trashed itself, but its folder is. The folder never appears in a listing, so the walk
    // does not go down into it.
    emu.add_file("inside-trashed.txt", trashed_folder, "x");
    emu.set_trashed(trashed_folder, true);
    emu.clear_requests();

    auto all = list_children(drive, app);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), 43u);  // 41 folders, the deep file and the document
    auto names = [&] {
        std::vector<std::string> n;
        for (const auto& f : *all) n.push_back(f.id);
        return n;
    }();
    EXPECT_NE(std::find(names.begin(), names.end(), deep), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), doc), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end());
    auto log = emu.requests();
    // The walk ends here because the second level holds only a file and a document, and neither
    // can have children.
    ASSERT_EQ(log.size(), 3u);  // level one, then 40 + 1 parents
    EXPECT_EQ(log[0].param("q"), "('" + app + "' in parents) and trashed = false");
    auto count_terms = [](const std::string& q) {
        std::size_t n = 0;
        // Moving on by one character after each hit finds the next term and guarantees that the
        // loop ends.
        for (std::size_t p = q.find("in parents"); p != std::string::npos; p = q.find("in parents", p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count_terms(*log[1].param("q")), 40u);
    EXPECT_EQ(count_terms(*log[2].param("q")), 1u);
    EXPECT_EQ(log[2].param("q"), "('" + subs[40] + "' in parents) and trashed = false");
}

TEST_F(DriveOps, AboutAndBadJsonAnswers) {
    auto a = about(drive);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->user.email_address, emu.oauth().email);
    EXPECT_EQ(last().raw_query, "fields=user%28emailAddress%2CdisplayName%29");

    auto id = emu.add_file("n", "root", "x");
    // Most JSON parsers quietly keep one of two equal keys; this client has to reject the answer
    // instead.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/" + id).json_fault(Fault::Json::DuplicateKey));
    auto dup = get_file(drive, id);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error().kind(), Kind::Other);
    EXPECT_EQ(dup.error().text().rfind("bad JSON from Drive: duplicate field `", 0), 0u) << dup.error();
    // A malformed answer counts as final: one request and no retry.
    EXPECT_EQ(emu.count("GET", "/drive/v3/files/" + id), 1u);
}

TEST_F(DriveOps, ChangeFeedPagesAndNewStartToken) {
    // Taken before the setup, so that everything done below lies after it in the feed.
    auto start = changes::start_page_token(drive);
    ASSERT_TRUE(start);
    auto folder = emu.add_folder("f", "root");
    auto a = emu.add_file("a", folder, "1");
    auto b = emu.add_file("b", folder, "2");
    // This comes after the file was created, but the feed keeps one entry per item, at its latest
    // change. The five actions therefore shrink to three entries, and b shows up only as removed.
    emu.set_content(a, "changed");
    emu.delete_forever(b);
    // One change per page makes three requests, so the new start token has to come from the last
    // page.
    emu.set_max_page_size(1);
    emu.clear_requests();

    auto set = changes::list_changes(drive, *start);
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->changes.size(), 3u);  // the folder, a's latest change, b's removal
    EXPECT_EQ(set->changes[0].file_id, folder);
    EXPECT_EQ(set->changes[1].file_id, a);
    EXPECT_EQ(set->changes[1].file->to_item().md5, emu.file(a)->md5());
    EXPECT_TRUE(set->changes[2].removed);
    // A removed item has no file data, so callers must look at removed before they use file.
    EXPECT_FALSE(set->changes[2].file);
    EXPECT_EQ(set->new_start_page_token, emu.current_page_token());
    auto log = emu.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].raw_query, "pageToken=" + *start +
                                    "&pageSize=1000&includeRemoved=true&spaces=drive&fields=nextPageToken%2C"
                                    "newStartPageToken%2Cchanges%28fileId%2Cremoved%2Cfile%28" +
                                    kFieldsEnc + "%29%29");
    EXPECT_NE(log[1].param("pageToken"), *start);

    // Reading again from the new token finds nothing new.
    auto none = changes::list_changes(drive, set->new_start_page_token);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->changes.empty());
}

TEST_F(DriveOps, ExpiredChangeTokensAndPagesWithoutNewToken) {
    auto start = changes::start_page_token(drive);
    ASSERT_TRUE(start);
    emu.expire_page_tokens();
    // Both statuses have to end in the same error, so a caller need not know which one Drive
    // chose.
    for (int status : {410, 400}) {
        emu.set_expired_token_status(status);
        auto r = changes::list_changes(drive, *start);
        ASSERT_FALSE(r) << status;
        EXPECT_EQ(r.error(), DriveError::page_token_expired()) << status;
    }
    // The old token has been expired, so a new one is needed for the following refusals to come
    // from the pushed faults alone.
    auto fresh = changes::start_page_token(drive);
    ASSERT_TRUE(fresh);
    // Any other refusal of a stored token counts as a rejected token too.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes").status_code(400, "Bad Request"));
    auto bare = changes::list_changes(drive, *fresh);
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error(), DriveError::page_token_expired());
    // A page with neither a next page nor a new start token is an error even though it says 200.
    // Taken as an empty result, it would leave the caller without a token to continue from.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes").status_code(200, R"({"changes":[]})"));
    auto r = changes::list_changes(drive, *fresh);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DriveError::other("changes.list without newStartPageToken"));
}

}  // namespace
}  // namespace velmora::sync::google_drive::files
