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

constexpr const char* kFileScope = "https://www.googleapis.com/auth/drive.file";
constexpr const char* kFullScope = "https://www.googleapis.com/auth/drive";

struct Strict : ::testing::Test {
    DriveEmulator emu;
    httplib::Client http{"127.0.0.1", emu.port()};
    httplib::Headers auth(const std::string& scope = kFileScope) {
        return {{"Authorization", "Bearer " + emu.issue_access_token(3599, scope)}};
    }

    httplib::Result upload(const std::string& boundary, const std::string& body) {
        return http.Post("/upload/drive/v3/files?uploadType=multipart", auth(), body,
                         "multipart/related; boundary=" + boundary);
    }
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
    for (const Case& c : {Case{114, 200}, Case{115, 400}}) {
        SCOPED_TRACE(c.value_bytes);
        json meta = {{"name", "a.txt"}, {"appProperties", {{"velmDevice", std::string(c.value_bytes, 'd')}}}};
        auto res = upload("b0", multipart("b0", meta, "text"));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << res->body;
    }
    const std::string id = emu.add_file("n.txt", "root", "x");
    auto patched = http.Patch("/drive/v3/files/" + id, auth(),
                              json{{"appProperties", {{"k", std::string(124, 'v')}}}}.dump(), "application/json");
    ASSERT_TRUE(patched);
    EXPECT_EQ(patched->status, 400);
    EXPECT_TRUE(emu.file(id)->app_properties.empty());
}

TEST_F(Strict, AMultipartBodyWhoseBoundaryOccursInAPartIsRefused) {
    const json meta = {{"name", "a.txt"}};
    auto fine = upload("sep", multipart("sep", meta, "plain text"));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->status, 200) << fine->body;
    for (const std::string content : {"a line\r\n--sep\r\nmore", "mentions sep inside", "ends --sep--"}) {
        SCOPED_TRACE(content);
        auto refused = upload("sep", multipart("sep", meta, content));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << refused->body;
    }
    EXPECT_EQ(emu.files().size(), 1u) << "the one accepted upload";
}

TEST_F(Strict, TheTokenEndpointWantsTheClientSecret) {
    const std::string refresh = emu.issue_refresh_token();
    for (const std::optional<std::string>& secret : {std::optional<std::string>(""), std::optional<std::string>()}) {
        httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", refresh},
                             {"client_id", emu.oauth().client_id}};
        if (secret) form.emplace("client_secret", *secret);
        auto res = http.Post("/token", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(json::parse(res->body)["error_description"], "client_secret is missing.");
    }
    httplib::Params form{{"grant_type", "refresh_token"}, {"refresh_token", refresh},
                         {"client_id", emu.oauth().client_id}, {"client_secret", "any"}};
    EXPECT_EQ(http.Post("/token", form)->status, 200);
}

TEST_F(Strict, ThePerFileScopeSeesOnlyWhatTheProgramMade) {
    const std::string app = emu.add_folder("Velmora", "root");
    const std::string note = emu.add_file("a.txt", app, "note");
    const std::string web = emu.add_folder_outside_app("From the web", "root");
    const std::string web_file = emu.add_file("b.txt", web, "inside");
    emu.move(note, web);
    const std::string start = "1";

    for (const char* scope : {kFileScope, kFullScope}) {
        SCOPED_TRACE(scope);
        const bool full = std::string(scope) == kFullScope;
        const auto headers = auth(scope);
        EXPECT_EQ(http.Get("/drive/v3/files/" + web + "?fields=id", headers)->status, full ? 200 : 404);
        // What the program made stays visible, with the parent it cannot open.
        auto moved = http.Get("/drive/v3/files/" + note + "?fields=id,parents", headers);
        ASSERT_EQ(moved->status, 200);
        EXPECT_EQ(json::parse(moved->body)["parents"], json::array({web}));

        auto listed = http.Get("/drive/v3/files?q=trashed%20%3D%20false&fields=files(id)", headers);
        ASSERT_EQ(listed->status, 200);
        std::set<std::string> ids;
        const json list = json::parse(listed->body);
        for (const auto& f : list["files"]) ids.insert(f["id"].get<std::string>());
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
        EXPECT_EQ(into->status, full ? 200 : 404);
    }
}

}  // namespace
}  // namespace velmora::testing
