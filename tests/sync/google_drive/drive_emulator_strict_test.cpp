// The emulator refuses what Google refuses, so that tests meet what users
// meet: app properties over 124 bytes, a multipart boundary that occurs in
// a part, token requests without the client secret, and (under the
// per-file scope) items the program did not make.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <nlohmann/json.hpp>

#include "support/drive_emulator/drive_emulator.hpp"

namespace velmora::testing {
namespace {

using nlohmann::json;

// Default scope of auth(), so a test that names no scope runs with the narrower, per-file view of
// Drive.
constexpr const char* kFileScope = "https://www.googleapis.com/auth/drive.file";
constexpr const char* kFullScope = "https://www.googleapis.com/auth/drive";

// Each test gets a new fixture and so its own emulator with nothing left over from other tests.
// The member order matters: http reads emu.port() while it is being built, so emu must be
// declared, and thus constructed, before it.
struct Strict : ::testing::Test {
    DriveEmulator emu;
    httplib::Client http{"127.0.0.1", emu.port()};
    // Issues a new access token on each call; a caller that wants several requests under one token
    // must keep the returned headers.
    httplib::Headers auth(const std::string& scope = kFileScope) {
        return {{"Authorization", "Bearer " + emu.issue_access_token(3599, scope)}};
    }

    // The boundary goes into the header unquoted, so tests must pick one made of plain token
    // characters. The body is sent as given, whether or not it agrees with the boundary.
    httplib::Result upload(const std::string& boundary, const std::string& body) {
        return http.Post("/upload/drive/v3/files?uploadType=multipart", auth(), body,
                         "multipart/related; boundary=" + boundary);
    }
    // Joins the metadata part and the content part without looking for the boundary inside them,
    // which lets the boundary test build bodies that a careful client would not send. The last
    // delimiter carries the two extra hyphens that end a multipart body.
    static std::string multipart(const std::string& boundary, const json& meta, const std::string& content) {
        return "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + meta.dump() + "\r\n--" +
               boundary + "\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    }
};

TEST_F(Strict, AnAppPropertyOver124BytesOfKeyAndValueIsRefused) {
    struct Case {
        std::size_t value_bytes;
        int status;
    };
    // The limit counts key and value together. "velmDevice" is 10 bytes, so 114 value bytes make
    // exactly 124 and pass, while 115 make 125 and are refused.
    for (const Case& c : {Case{114, 200}, Case{115, 400}}) {
        SCOPED_TRACE(c.value_bytes);
        json meta = {{"name", "a.txt"}, {"appProperties", {{"velmDevice", std::string(c.value_bytes, 'd')}}}};
        auto res = upload("b0", multipart("b0", meta, "text"));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    // Updates must keep the same limit as uploads. Here the key is 1 byte and the value 124, again
    // 125 in total, so a check of the value alone would let it through.
    const std::string id = emu.add_file("n.txt", "root", "x");
    auto patched = http.Patch("/drive/v3/files/" + id, auth(),
                              json{{"appProperties", {{"k", std::string(124, 'v')}}}}.dump(), "application/json");
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->status, 400);
    // A refused update must leave the stored file untouched, not keep part of the properties.
    EXPECT_TRUE(emu.file(id)->app_properties.empty());
}

TEST_F(Strict, AMultipartBodyWhoseBoundaryOccursInAPartIsRefused) {
    const json meta = {{"name", "a.txt"}};
    auto fine = upload("sep", multipart("sep", meta, "plain text"));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200) << fine->body;
    // Only the first content holds a real delimiter line. The other two merely contain the letters
    // of the boundary, in mid-line, and are refused as well: the rule is about the text occurring
    // anywhere in a part, not about whether the body could still be split.
    for (const std::string content : {"a line\r\n--sep\r\nmore", "mentions sep inside", "ends --sep--"}) {
        SCOPED_TRACE(content);
        auto refused = upload("sep", multipart("sep", meta, content));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << refused->body;
    }
    // The three refused uploads must store nothing; if one did, this count would exceed one.
    EXPECT_EQ(emu.files().size(), 1u) << "the one accepted upload";
}

TEST_F(Strict, TheTokenEndpointWantsTheClientSecret) {
    const std::string refresh = emu.issue_refresh_token();
    // An empty secret is sent as a bare "client_secret=" field, while the empty optional leaves
    // the field out. Both must get the same answer.
    for (const std::optional<std::string>& secret : {std::optional<std::string>(""), std::optional<std::string>()}) {
        httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", refresh},
                             {"client_id", emu.oauth().client_id}};
        if (secret) form.emplace("client_secret", *secret);
        auto res = http.Post("/token", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(json::parse(res->body)["error_description"], "client_secret is missing.");
    }
    // With the default OAuth settings a secret only has to be present, so "any" will do. A test
    // that needs the value compared has to configure one through set_oauth first.
    httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", refresh},
                         {"client_id", emu.oauth().client_id}, {"client_secret", "any"}};
    EXPECT_EQ(http.Post("/token", form)->status, 200);
}

TEST_F(Strict, ThePerFileScopeSeesOnlyWhatTheProgramMade) {
    const std::string app = emu.add_folder("Velmora", "root");
    const std::string note = emu.add_file("a.txt", app, "note");
    // The one item here that counts as made outside the program. The file added inside it does not
    // inherit that: visibility goes by who made the item, not by its parent.
    const std::string web = emu.add_folder_outside_app("From the web", "root");
    const std::string web_file = emu.add_file("b.txt", web, "inside");
    // Moved directly in the emulator, because the same move over HTTP is refused under the
    // per-file scope, as the end of the loop checks.
    emu.move(note, web);
    // A token early enough for the change feed to cover the setup above, so both the note and the
    // outside folder are due in it.
    const std::string start = "1";

    for (const char* scope : {kFileScope, kFullScope}) {
        SCOPED_TRACE(scope);
        const bool full = std::string(scope) == kFullScope;
        const auto headers = auth(scope);
        // An item the token may not see is answered with 404, as if it did not exist, and not with
        // 403.
        EXPECT_EQ(http.Get("/drive/v3/files/" + web + "?fields=id", headers)->status, full ? 200 : 404);
        // What the program made stays visible, with the parent it cannot open.
        auto moved = http.Get("/drive/v3/files/" + note + "?fields=id,parents", headers);
        ASSERT_EQ(moved->status, 200);
        EXPECT_EQ(json::parse(moved->body)["parents"], json::array({web}));

        auto listed = http.Get("/drive/v3/files?q=trashed%20%3D%20false&fields=files(id)", headers);
        ASSERT_EQ(listed->status, 200);
        std::set<std::string> ids;
        // The parsed answer needs a name of its own: looping directly over
        // json::parse(...)["files"] would, before C++23, walk a reference into a temporary that is
        // already destroyed.
        const json list = json::parse(listed->body);
        for (const auto& f : list["files"]) ids.insert(f["id"].get<std::string>());
        // Comparing with full checks both directions: the folder must be listed under the full
        // scope and must be absent under the per-file one.
        EXPECT_EQ(ids.count(web) > 0, full);
        EXPECT_TRUE(ids.count(note));
        EXPECT_TRUE(ids.count(web_file)) << "made by the program (as another device would)";

        auto feed = http.Get("/drive/v3/changes?pageToken=" + start + "&fields=changes(fileId)", headers);
        ASSERT_EQ(feed->status, 200);
        std::set<std::string> changed;
        const json page = json::parse(feed->body);
        for (const auto& c : page["changes"]) changed.insert(c["fileId"].get<std::string>());
        EXPECT_EQ(changed.count(web) > 0, full);
        EXPECT_TRUE(changed.count(note));

        // Nothing goes into a folder the token cannot see.
        auto into = http.Patch("/drive/v3/files/" + note + "?addParents=" + web + "&removeParents=" + web, headers,
                               "{}", "application/json");
        // The note itself is visible under both scopes, so the 404 can only come from the parent.
        // Adding and removing the same folder is accepted under the full scope.
        EXPECT_EQ(into->status, full ? 200 : 404);
    }
}

TEST_F(Strict, EachOAuthClientSeesOnlyWhatItMadeItself) {
    const std::string other = "other-client.apps.googleusercontent.com";
    // An empty client name stands for the emulator's default client, the one that add_folder and
    // add_file also credit their items to.
    auto as = [&](const std::string& client, const char* scope = kFileScope) {
        return httplib::Headers{{"Authorization", "Bearer " + emu.issue_access_token(3599, scope, client)}};
    };
    // Creates over HTTP, so that the new folder belongs to the client whose token is in the
    // headers. Both clients use the name "Velmora"; only the id tells the two folders apart.
    auto create = [&](const httplib::Headers& h, const std::string& name) {
        auto res = http.Post("/drive/v3/files?fields=id", h,
                             json{{"name", name}, {"mimeType", kFolderMime}, {"parents", {"root"}}}.dump(),
                             "application/json");
        EXPECT_EQ(res->status, 200);
        return json::parse(res->body)["id"].get<std::string>();
    };
    const std::string mine = create(as(""), "Velmora");
    const std::string theirs = create(as(other), "Velmora");
    const std::string helper_made = emu.add_folder("Helper", "root");

    // What each token should see. The last row shows that the full scope lifts the separation
    // between clients.
    struct Row {
        std::string client;
        const char* scope;
        std::set<std::string> sees;
    } rows[] = {
        {"", kFileScope, {mine, helper_made}},
        {other, kFileScope, {theirs}},
        {other, kFullScope, {mine, theirs, helper_made}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.client + " " + row.scope);
        const auto h = as(row.client, row.scope);
        auto listed = http.Get("/drive/v3/files?q=trashed%20%3D%20false&fields=files(id)", h);
        ASSERT_EQ(listed->status, 200);
        std::set<std::string> ids;
        const json list = json::parse(listed->body);
        for (const auto& f : list["files"]) ids.insert(f["id"].get<std::string>());
        // Whole sets are compared, so an item too many fails just as a missing one does.
        EXPECT_EQ(ids, row.sees) << listed->body;
        for (const auto& id : {mine, theirs, helper_made}) {
            const int want = row.sees.count(id) ? 200 : 404;
            EXPECT_EQ(http.Get("/drive/v3/files/" + id + "?fields=id", h)->status, want) << id;
            EXPECT_EQ(http.Patch("/drive/v3/files/" + id + "?fields=id", h, R"({"trashed":true})", "application/json")
                          ->status,
                      want)
                << id;
            // Undo the trashing before the next row: the listing asks for trashed = false, so an
            // item left in the trash would vanish from the later listings.
            if (want == 200)
                http.Patch("/drive/v3/files/" + id + "?fields=id", h, R"({"trashed":false})", "application/json");
        }
    }
}

TEST_F(Strict, EachOAuthClientRefreshesOnlyItsOwnGrantsWithItsOwnSecret) {
    const std::string other = "other-client.apps.googleusercontent.com";
    auto settings = emu.oauth();
    // Once a secret is configured its value is compared, which the last three rows below depend
    // on.
    settings.client_secret = "main-secret";
    settings.other_clients = {{other, "other-secret"}};
    emu.set_oauth(settings);
    const std::string grant = emu.issue_refresh_token(kFileScope, other);
    // The grant belongs to the other client. The second row offers a correct id and secret pair
    // and still gets 401, since the grant is not that client's; the third has the right client
    // with the wrong secret.
    struct Row {
        std::string client, secret;
        int status;
    } rows[] = {{other, "other-secret", 200}, {settings.client_id, "main-secret", 401}, {other, "main-secret", 401},
                {"unknown.apps.googleusercontent.com", "x", 401}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.client + " " + row.secret);
        // The form is joined without percent-encoding, so the ids and secrets in the rows must
        // stay free of characters such as & and +.
        auto res = http.Post("/token",
                             "grant_type=refresh_token&refresh_token=" + grant + "&client_id=" + row.client +
                                 "&client_secret=" + row.secret,
                             "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, row.status) << res->body;
    }
}

TEST_F(Strict, AChangeTokenNoLongerKnownIsAnsweredAsGoogleWordsIt) {
    emu.set_expired_token_status(400);
    // Must be read before the tokens are expired, so that the loop covers a token that was once
    // good as well as one that never existed.
    const std::string start = emu.current_page_token();
    emu.expire_page_tokens();
    for (const std::string& token : {start, std::string("not-a-token")}) {
        auto res = http.Get("/drive/v3/changes?pageToken=" + token + "&fields=newStartPageToken", auth());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        // Compared as parsed JSON: key order and spacing are free, but each field and value must
        // match.
        EXPECT_EQ(json::parse(res->body),
                  json::parse(R"({"error":{"code":400,"message":"Invalid Value","errors":[{"domain":"global",)"
                              R"("reason":"invalid","message":"Invalid Value","locationType":"parameter",)"
                              R"("location":"pageToken"}]}})"));
    }
}

TEST_F(Strict, SingleRequestUploadsOverFiveMillionBytesAreRefused) {
    const json meta = {{"name", "big.txt"}};
    // The limit applies to the content alone. At 5,000,000 bytes the multipart body is longer than
    // that by its metadata and delimiters, yet it must pass; one more content byte gives 413 for
    // both kinds of upload.
    for (std::size_t bytes : {std::size_t{5'000'000}, std::size_t{5'000'001}}) {
        SCOPED_TRACE(bytes);
        const int want = bytes > 5'000'000 ? 413 : 200;
        auto multi = upload("b0", multipart("b0", meta, std::string(bytes, 'x')));
        ASSERT_TRUE(multi);
        EXPECT_EQ(multi->status, want);
        auto media = http.Post("/upload/drive/v3/files?uploadType=media", auth(), std::string(bytes, 'x'),
                               "text/plain");
        ASSERT_TRUE(media);
        EXPECT_EQ(media->status, want);
    }
}

TEST_F(Strict, AResumableSessionTakesTheContentInPiecesAndSaysWhatItHolds) {
    const std::string folder = emu.add_folder("F", "root");
    std::string content(300, 'a');
    // The letters repeat every 26 bytes, so the piece from byte 100 starts with 'w' (100 % 26 is
    // 22) and a piece stored in the wrong place would show in the final comparison.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    auto headers = auth();
    headers.emplace("X-Upload-Content-Type", "text/plain");
    headers.emplace("X-Upload-Content-Length", "300");
    auto started = http.Post("/upload/drive/v3/files?uploadType=resumable&fields=id,md5Checksum", headers,
                             json{{"name", "r.txt"}, {"parents", {folder}}}.dump(), "application/json");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 200);
    const std::string location = started->get_header_value("Location");
    const std::string origin = emu.base_url();
    ASSERT_EQ(location.rfind(origin + "/upload/drive/v3/files?", 0), 0u) << location;
    // The client is already bound to the host, so only the path and query of the session address
    // are kept for the PUT requests.
    const std::string session = location.substr(origin.size());
    EXPECT_EQ(emu.upload_sessions(), 1u);

    auto put = [&](const std::string& range, const std::string& body) {
        auto h = auth();
        h.emplace("Content-Range", range);
        return http.Put(session, h, body, "text/plain");
    };
    auto ask = put("bytes */300", "");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->status, 308);
    EXPECT_FALSE(ask->has_header("Range"));

    // Ranges are inclusive, so 0-99 is 100 bytes. Status 308 means the session waits for more.
    auto first = put("bytes 0-99/300", content.substr(0, 100));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 308);
    EXPECT_EQ(first->get_header_value("Range"), "bytes=0-99");
    ask = put("bytes */300", "");
    EXPECT_EQ(ask->get_header_value("Range"), "bytes=0-99");

    // A piece that does not start where the session stands is refused.
    auto gap = put("bytes 150-299/300", content.substr(150));
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->status, 400);
    // The file appears only when the content is complete. The session holds 100 bytes here, so a
    // piece starting at 150 would leave a hole.
    EXPECT_FALSE(emu.find(folder, "r.txt"));

    // The refused piece must not have harmed the session: it still goes on from byte 100, and
    // reaching byte 299 completes the 300 announced.
    auto rest = put("bytes 100-299/300", content.substr(100));
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->status, 200) << rest->body;
    const auto made = emu.find(folder, "r.txt");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->content, content);
    // The fields were asked for when the session was started, and the answer to the last piece has
    // to honour them.
    EXPECT_EQ(json::parse(rest->body)["md5Checksum"], made->md5());

    // A session address that was never handed out is unknown.
    auto h = auth();
    h.emplace("Content-Range", "bytes */300");
    auto unknown = http.Put("/upload/drive/v3/files?uploadType=resumable&upload_id=nope", h, "", "text/plain");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
}

}  // namespace
}  // namespace velmora::testing
