// Finding, choosing or creating the app folder in Drive.
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "sync/engine/engine_fixture.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine::testing {
namespace {

using google_drive::files::DriveFile;
namespace Msg = messages::Msg;

using RootFolder = EngineFixture;

// The stored id is taken on trust, even for a folder Drive doesn't have. Finding out that the
// folder is gone is left to refresh_remote, which saves a request here.
TEST_F(RootFolder, StoredIdIsUsedWithoutAskingDrive) {
    ASSERT_TRUE(database::set_meta(db(), database::kMetaRootFolderId, "deleted-long-ago"));
    ASSERT_TRUE(database::set_meta(db(), database::kMetaPageToken, "42"));
    auto id = steps(*engine).ensure_root();
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, "deleted-long-ago");
    EXPECT_TRUE(emu.requests().empty());
    EXPECT_EQ(meta(database::kMetaPageToken), "42");  // nothing else touched
}

TEST_F(RootFolder, MarkedCandidateWinsOverOlderUnmarkedOne) {
    auto unmarked = emu.add_folder("Velmora", "root");
    // The mark is the presence of the velmRoot key: "yes" counts as much as the "1" written on
    // creation. This folder is also the younger one, so age alone would have picked the other.
    auto marked = emu.add_folder("Velmora", "root", {{"velmRoot", "yes"}});
    ASSERT_TRUE(database::set_meta(db(), database::kMetaPageToken, "7"));
    EXPECT_EQ(root(), marked);
    EXPECT_EQ(meta(database::kMetaRootFolderId), marked);
    // A token belongs to the mirror of the folder used before. Keeping "7" would send the next
    // refresh to the feed and the chosen folder would not be listed.
    EXPECT_FALSE(meta(database::kMetaPageToken));
    EXPECT_TRUE(logged(database::LogLevel::Warn, Msg::multiple_roots(config::Language::En, 2, marked)));
    auto rows = mirror();
    // Choosing a folder leaves its own row as the whole mirror; its contents come with the next
    // refresh.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, marked);
    EXPECT_EQ(emu.count("POST", "/drive/v3/files"), 0u);
    (void)unmarked;
}

TEST_F(RootFolder, SingleUnmarkedCandidateIsUsedUnchanged) {
    auto only = emu.add_folder("Velmora", "root");
    EXPECT_EQ(root(), only);
    EXPECT_TRUE(log_rows().empty());
    EXPECT_TRUE(emu.file(only)->app_properties.empty());
    // A PATCH to add the mark would show here, since adopting an unmarked folder must not write to
    // Drive.
    for (const auto& r : emu.requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(RootFolder, CreatesTheFolderWhenNoneQualifies) {
    // Neither a trashed folder nor one below the top level is a candidate.
    auto trashed = emu.add_folder("Velmora", "root");
    emu.set_trashed(trashed, true);
    auto parent = emu.add_folder("Other", "root");
    emu.add_folder("Velmora", parent);

    // The search finds two folders of the right name at most and must reject both, one for its
    // trashed flag and one for its parent.
    auto id = root();
    ASSERT_FALSE(id.empty());
    auto made = emu.file(id);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, "Velmora");
    // The request names the parent by the alias "root", while the stored folder carries the real
    // id of the top level.
    EXPECT_EQ(made->parents, std::vector<std::string>{emu.root_id()});
    EXPECT_EQ(made->app_properties.at("velmRoot"), "1");
    // Without this flag the body check inside the loop would pass unnoticed if no create request
    // was sent at all.
    bool saw_create = false;
    for (const auto& r : emu.requests())
        if (r.method == "POST" && r.path == "/drive/v3/files") {
            saw_create = true;
            // Compared as text, so key order counts: the keys are sorted by name. The id is sent
            // by the client, which is what makes a repeated create recognisable.
            EXPECT_EQ(r.body, R"({"appProperties":{"velmRoot":"1"},"id":")" + id +
                                  R"(","mimeType":"application/vnd.google-apps.folder",)"
                                  R"("name":"Velmora","parents":["root"]})");
        }
    EXPECT_TRUE(saw_create);
    EXPECT_TRUE(logged(database::LogLevel::Info, Msg::creating_root(config::Language::En)));
    EXPECT_EQ(meta(database::kMetaRootFolderId), id);
    auto row = database::remote_item(db(), id);
    // Two layers: the outer value says the query worked, the inner one that the row exists.
    ASSERT_TRUE(row && row->has_value());
    EXPECT_TRUE((*row)->is_folder);
}

TEST_F(RootFolder, FailedCreationIsLoggedFirstAndStoresNothing) {
    // Ten failures are meant to outlast the client's own retries, so the error reaches
    // ensure_root.
    emu.push_fault(Fault::on("POST", "/drive/v3/files").status_code(500).repeat(10));
    auto id = steps(*engine).ensure_root();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().tag(), 3);  // Server, the Drive error's own tag
    EXPECT_TRUE(logged(database::LogLevel::Info, Msg::creating_root(config::Language::En)));
    // With no id stored, the next call searches Drive again instead of relying on a folder that
    // may not exist.
    EXPECT_FALSE(meta(database::kMetaRootFolderId));
    EXPECT_TRUE(mirror().empty());
}

// The create request went through but its answer was lost: the client's
// repeat is answered 409, the folder read back, and Drive holds one app
// folder.
TEST_F(RootFolder, LostCreateAnswerIsReadBackInsteadOfMakingASecondFolder) {
    emu.push_fault(Fault::on("POST", "/drive/v3/files").answer_lost());
    auto id = root();
    std::vector<std::string> roots;
    for (const auto& f : emu.files())
        if (f.name == "Velmora" && !f.trashed) roots.push_back(f.id);
    // Stops the test before roots[0] is read from an empty list.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(id, roots[0]);
    std::vector<int> statuses;
    for (const auto& r : emu.requests())
        if (r.method == "POST" && r.path == "/drive/v3/files") statuses.push_back(r.status);
    // Status 0 is the request whose answer was lost, 409 the repeat with the same id. The conflict
    // proves that the first one arrived, so the single GET below fetches that folder instead of
    // creating another.
    EXPECT_EQ(statuses, (std::vector<int>{0, 409}));
    EXPECT_EQ(emu.count("GET", "/drive/v3/files/" + id), 1u);
    EXPECT_EQ(meta(database::kMetaRootFolderId), id);
}

// Another device made an app folder at the same moment: the one that
// creates looks again and takes the oldest, as every other device does.
TEST_F(RootFolder, CreatorChoosesByTheSameRuleWhenAnotherFolderAppeared) {
    // The ids are handed out slowly; meanwhile the other device's folder
    // appears, older than the one this engine is about to create.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/generateIds").delayed(std::chrono::milliseconds(300)));
    // Runs on its own thread so that this one can act in the middle of it. The loop below waits
    // for the first listing, which must find no folder; otherwise nothing would be created.
    auto running = std::async(std::launch::async, [&] { return steps(*engine).ensure_root(); });
    while (emu.count("GET", "/drive/v3/files") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Falls into the 300 ms that generateIds is held back, so it is created before the engine's
    // own folder and wins by age, both being marked.
    const std::string other = emu.add_folder("Velmora", "root", {{"velmRoot", "1"}});
    auto id = running.get();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, other);
    EXPECT_EQ(meta(database::kMetaRootFolderId), other);
    EXPECT_TRUE(logged(database::LogLevel::Warn, Msg::multiple_roots(config::Language::En, 2, other)));
    // The engine did create its folder, then passed it over after the second look; that is why the
    // warning counts 2.
    EXPECT_EQ(emu.count("POST", "/drive/v3/files"), 1u);
}

// Builds a candidate with just the fields the order looks at. A marked one gets the value "0", to
// show that the key decides and not its value.
DriveFile folder(std::string id, std::optional<std::string> created, bool marked) {
    DriveFile f;
    f.id = std::move(id);
    f.created_time = std::move(created);
    if (marked) f.app_properties = std::map<std::string, std::string>{{"velmRoot", "0"}};
    return f;
}

TEST(RootCandidateOrder, DecidesByMarkThenCreationThenId) {
    // In order: a mark beats an earlier date and a smaller id; a missing creation time comes
    // before a known one; 2020 comes before 2021 although "z" sorts after "a"; with mark and time
    // equal, "a" comes before "b", so a_first is false; with both times missing, the id decides
    // again.
    struct Case {
        DriveFile a, b;
        bool a_first;
    } cases[] = {
        {folder("z", "2024-01-02T00:00:00.000Z", true), folder("a", "2020-01-01T00:00:00.000Z", false), true},
        {folder("z", std::nullopt, false), folder("a", "2020-01-01T00:00:00.000Z", false), true},
        {folder("z", "2020-01-01T00:00:00.000Z", false), folder("a", "2021-01-01T00:00:00.000Z", false), true},
        {folder("b", "2020-01-01T00:00:00.000Z", true), folder("a", "2020-01-01T00:00:00.000Z", true), false},
        {folder("a", std::nullopt, false), folder("b", std::nullopt, false), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root_candidate_order(c.a, c.b), c.a_first) << c.a.id << " vs " << c.b.id;
        // The swapped call must give the opposite answer. An order that said true both ways would
        // be no strict ordering, and sorting by it would be undefined.
        EXPECT_EQ(root_candidate_order(c.b, c.a), !c.a_first) << c.b.id << " vs " << c.a.id;
    }
    // A folder with app properties but without velmRoot counts as unmarked.
    auto other = folder("a", std::nullopt, false);
    other.app_properties = std::map<std::string, std::string>{{"velmUid", "x"}};
    // By id "a" would come first, so the mark on "b" is what decides here.
    EXPECT_TRUE(root_candidate_order(folder("b", std::nullopt, true), other));
}

}  // namespace
}  // namespace velmora::sync::engine::testing
