// The Drive mirror: full listing, change feed, expired token, lost app
// folder, and failures that leave the mirror as it was.
#include <algorithm>
#include <set>

#include "sync/engine/engine_fixture.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine::testing {
namespace {

namespace Msg = messages::Msg;

// Reads the mirror in two ways: as a set of ids where a test checks exact membership, and by
// single row where it needs a field such as md5 or trashed.
struct Refresh : EngineFixture {
    // Compared with a full expected set, this catches a row too many as well as one missing,
    // whatever order the rows come in.
    std::set<std::string> mirror_ids() {
        std::set<std::string> ids;
        for (const auto& r : mirror()) ids.insert(r.id);
        return ids;
    }
    // The result points into rows, so the caller keeps the vector in a named variable; a temporary
    // mirror() would leave the pointer dangling. Null means no such id, hence the ASSERT before a
    // field is read.
    const database::RemoteItem* row(const std::vector<database::RemoteItem>& rows, const std::string& id) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id; });
        return it == rows.end() ? nullptr : &*it;
    }
};

TEST_F(Refresh, FirstRefreshListsTheWholeTreeAfterTakingTheStartToken) {
    auto id = root();
    auto sub = emu.add_folder("sub", id);
    auto a = emu.add_file("a.txt", id, "A");
    auto b = emu.add_file("b.txt", sub, "B");
    auto gone = emu.add_file("gone.txt", id, "G");
    emu.set_trashed(gone, true);
    auto bin = emu.add_folder("bin", id);
    emu.add_file("inside.txt", bin, "I");
    // This call trashes the folder alone, yet the expected set leaves out inside.txt too: a
    // trashed folder takes its contents with it.
    emu.set_trashed(bin, true);
    // Read after the last setup change and before the refresh, so it is the token the refresh
    // itself must be given. Clearing the log next makes log[0] the first request of the refresh.
    const auto token_before = emu.current_page_token();
    emu.clear_requests();

    auto out = steps(*engine).refresh_remote(id);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, id);
    EXPECT_EQ(mirror_ids(), (std::set<std::string>{id, sub, a, b}));
    // A token from before the listing lets changes made while the listing runs turn up in the next
    // feed. With one taken afterwards, such changes could be missed for good.
    EXPECT_EQ(meta(database::kMetaPageToken), token_before);
    auto log = emu.requests();
    // An ASSERT because the lines below index the log; further requests may follow these three.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/drive/v3/changes/startPageToken");
    EXPECT_EQ(log[1].path, "/drive/v3/files/" + id);
    EXPECT_EQ(log[2].path, "/drive/v3/files");
}

TEST_F(Refresh, ChangeFeedAppliesEveryChangeAndStoresTheNewToken) {
    auto id = root();
    auto a = emu.add_file("a.txt", id, "A");
    auto b = emu.add_file("b.txt", id, "B");
    auto gone = emu.add_file("gone.txt", id, "G");
    auto outside = emu.add_folder("elsewhere", "root");
    // The full listing done here stores a token, which is what sends the later refreshes to the
    // change feed.
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    const auto before = mirror();

    // No change: the token moves (or stays) and the rows stay.
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    EXPECT_EQ(mirror(), before);

    // Five kinds of change for one feed: new content, trash, permanent deletion, a new file in the
    // app folder and a new file outside it.
    emu.set_content(a, "A2");
    emu.set_trashed(b, true);
    emu.delete_forever(gone);
    auto c = emu.add_file("c.txt", id, "C");
    auto far = emu.add_file("far.txt", outside, "F");
    emu.clear_requests();
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    EXPECT_EQ(emu.count("GET", "/drive/v3/files"), 0u);  // no listing
    auto rows = mirror();
    ASSERT_TRUE(row(rows, a));
    EXPECT_EQ(row(rows, a)->md5, emu.file(a)->md5());
    ASSERT_TRUE(row(rows, b));
    EXPECT_TRUE(row(rows, b)->trashed);  // kept, marked trashed
    EXPECT_FALSE(row(rows, gone));
    EXPECT_TRUE(row(rows, c));
    EXPECT_TRUE(row(rows, far));  // stored with its own parent; the tree ignores it
    EXPECT_EQ(meta(database::kMetaPageToken), emu.current_page_token());
}

TEST_F(Refresh, RemovalOfAnUnknownIdChangesNothing) {
    auto id = root();
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    auto stray = emu.add_file("stray.txt", "root", "S");
    // Moves the stored token past the creation of stray.txt, which leaves its removal as the news
    // for the last refresh.
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    // With the row dropped by hand, the feed will name an id the mirror doesn't hold. That has to
    // count as success: an error here would keep the token from moving on.
    ASSERT_TRUE(database::delete_remote_item(db(), stray));
    const auto before = mirror();
    emu.delete_forever(stray);
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    EXPECT_EQ(mirror(), before);
}

TEST_F(Refresh, ExpiredTokenFallsBackToAFullListing) {
    // Both statuses must be read as an expired token. The file name carries the status because the
    // two rounds share one Drive and one mirror.
    for (int status : {410, 400}) {
        SCOPED_TRACE(status);
        emu.set_expired_token_status(status);
        auto id = root();
        ASSERT_TRUE(steps(*engine).refresh_remote(id));
        // Added after the token was stored, so the existing rows can't contain it; with the token
        // expired, the full listing has to bring it in.
        auto a = emu.add_file("a" + std::to_string(status), id, "A");
        emu.expire_page_tokens();
        auto out = steps(*engine).refresh_remote(id);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, id);
        EXPECT_TRUE(logged(database::LogLevel::Warn, Msg::token_expired(config::Language::En)));
        EXPECT_TRUE(mirror_ids().count(a));
        EXPECT_EQ(meta(database::kMetaPageToken), emu.current_page_token());
    }
}

TEST_F(Refresh, AppFolderRemovedInTheFeedIsEstablishedAgain) {
    auto id = root();
    auto a = emu.add_file("a.txt", id, "A");
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    // Gives the reset something to remove. Without this link entries() would be empty from the
    // start and the check below would prove nothing.
    database::Entry e{.uid = "u1", .local_path = rp("a.txt"), .remote_id = a};
    ASSERT_TRUE(database::upsert_entry(db(), e));

    emu.delete_forever(id);
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(*out, id);
    EXPECT_EQ(meta(database::kMetaRootFolderId), *out);
    EXPECT_TRUE(logged(database::LogLevel::Warn, Msg::root_lost(config::Language::En)));
    EXPECT_TRUE(entries().empty());  // the mapping was reset
    EXPECT_EQ(mirror_ids(), (std::set<std::string>{*out}));
    EXPECT_EQ(meta(database::kMetaPageToken), emu.current_page_token());
}

// A trashed folder still exists under its id, so it reaches the feed as a flag on the item and not
// as a removal; both count as losing the app folder.
TEST_F(Refresh, AppFolderTrashedInTheFeedIsEstablishedAgain) {
    auto id = root();
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    emu.set_trashed(id, true);
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(*out, id);
    EXPECT_TRUE(logged(database::LogLevel::Warn, Msg::root_lost(config::Language::En)));
}

TEST_F(Refresh, AppFolderMissingOrTrashedOnAFullListingIsEstablishedAgain) {
    for (bool trashed : {false, true}) {
        SCOPED_TRACE(trashed);
        auto id = emu.add_folder("Velmora", "root");
        // With an id stored but no page token, the refresh has to do a full listing, so the loss
        // must be noticed there and not through a change in the feed.
        ASSERT_TRUE(database::set_meta(db(), database::kMetaRootFolderId, id));
        ASSERT_TRUE(database::delete_meta(db(), database::kMetaPageToken));
        if (trashed) emu.set_trashed(id, true);
        else emu.delete_forever(id);
        auto out = steps(*engine).refresh_remote(id);
        ASSERT_TRUE(out) << out.error();
        // The folder the first round ended with is still in Drive, so recovery in the second round
        // may find one instead of making it; the checks hold either way.
        EXPECT_NE(*out, id);
        EXPECT_EQ(meta(database::kMetaRootFolderId), *out);
        EXPECT_EQ(mirror_ids(), (std::set<std::string>{*out}));
    }
}

// The expired token uses up the first attempt; the second and third each find the app folder
// missing, and then the refresh returns root_failed. The fault repeats 100 times so that it can't
// run out before that limit ends the loop.
TEST_F(Refresh, GivesUpAfterThreeAttempts) {
    auto id = root();
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    emu.expire_page_tokens();
    // Every app folder found or made from now on answers 404.
    emu.push_fault(Fault::on("GET", "/drive/v3/files/").status_code(404).repeat(100));
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), SyncError::local(Msg::root_failed(config::Language::En)));
    std::size_t lost = 0;
    for (const auto& r : log_rows()) lost += r.message == Msg::root_lost(config::Language::En);
    EXPECT_EQ(lost, 2u);  // expired token, then two lost app folders
    EXPECT_TRUE(meta(database::kMetaRootFolderId));  // the last recovery's folder stays stored
}

TEST_F(Refresh, FailuresLeaveTheMirrorAndTokenUnchanged) {
    auto id = root();
    emu.add_file("a.txt", id, "A");
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    const auto rows = mirror();
    const auto token = meta(database::kMetaPageToken);
    // In Drive but not yet in the mirror, so a refresh that was partly applied before failing
    // would show as an extra row.
    emu.add_file("b.txt", id, "B");

    // Network failure on the feed, after the client's retries.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes").dropped().repeat(10));
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), 0);
    EXPECT_EQ(mirror(), rows);
    EXPECT_EQ(meta(database::kMetaPageToken), token);
    // Drops the client didn't use up would otherwise hit the next case.
    emu.clear_faults();

    // Last page without newStartPageToken.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes")
                       .status_code(200, R"({"kind":"drive#changeList","changes":[]})"));
    // The page has neither nextPageToken nor newStartPageToken, so there is no place to resume
    // from. It must fail even though its change list is empty and nothing would be lost by
    // accepting it.
    out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), SyncError(DriveError::other("changes.list without newStartPageToken")));
    EXPECT_EQ(mirror(), rows);
    EXPECT_EQ(meta(database::kMetaPageToken), token);

    // Network failure during the walk of a full listing.
    ASSERT_TRUE(database::delete_meta(db(), database::kMetaPageToken));
    // Deleting the token forces the full listing. The test removed it itself, so the rows alone
    // are compared afterwards.
    emu.push_fault(Fault::on("GET", "/drive/v3/files").dropped().repeat(10));
    out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), 0);
    EXPECT_EQ(mirror(), rows);
}

TEST_F(Refresh, FeedOfManyPagesAppliesTheChangesOfEveryPage) {
    auto id = root();
    auto a = emu.add_file("a.txt", id, "A");
    auto b = emu.add_file("b.txt", id, "B");
    auto gone = emu.add_file("gone.txt", id, "G");
    ASSERT_TRUE(steps(*engine).refresh_remote(id));

    // Lowered after the first refresh, so that the feed is what gets cut up. Four changes at one
    // per page need at least four requests; a loop that stopped after one page would miss three of
    // them.
    emu.set_max_page_size(1);
    emu.set_content(a, "A2");
    emu.set_trashed(b, true);
    emu.delete_forever(gone);
    auto c = emu.add_file("c.txt", id, "C");
    emu.clear_requests();
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    EXPECT_GE(emu.count("GET", "/drive/v3/changes"), 4u);  // a page per change
    auto rows = mirror();
    ASSERT_TRUE(row(rows, a));
    EXPECT_EQ(row(rows, a)->md5, emu.file(a)->md5());
    ASSERT_TRUE(row(rows, b));
    EXPECT_TRUE(row(rows, b)->trashed);
    EXPECT_FALSE(row(rows, gone));
    EXPECT_TRUE(row(rows, c));
    EXPECT_EQ(meta(database::kMetaPageToken), emu.current_page_token());
}

TEST_F(Refresh, FailedLaterPageLeavesTheMirrorAndTokenUnchanged) {
    auto id = root();
    auto a = emu.add_file("a.txt", id, "A");
    ASSERT_TRUE(steps(*engine).refresh_remote(id));
    const auto rows = mirror();
    const auto token = meta(database::kMetaPageToken);
    // The token is dereferenced below to build the fake page, where it serves as a well-formed
    // nextPageToken.
    ASSERT_TRUE(token);

    // A first page that removes the note and sends on to a next page,
    // which never comes.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes")
                       .status_code(200, R"({"kind":"drive#changeList","nextPageToken":")" + *token +
                                             R"(","changes":[{"kind":"drive#change","fileId":")" + a +
                                             R"(","removed":true}]})"));
    // Faults are used in the order they were pushed: the crafted page answers the first request,
    // these drops the ones after it.
    emu.push_fault(Fault::on("GET", "/drive/v3/changes").dropped().repeat(10));
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().tag(), 0);
    // The row of a.txt is still there although the first page removed it, so changes take effect
    // after the last page has arrived and not page by page.
    EXPECT_EQ(mirror(), rows);
    EXPECT_EQ(meta(database::kMetaPageToken), token);
}

TEST_F(Refresh, DatabaseFailureInsideTheWriteRollsEverythingBack) {
    auto id = root();
    for (int i = 0; i < 20; ++i) emu.add_file("n" + std::to_string(i), id, "x");
    // No token means a full listing, which has 21 rows to write: the app folder and twenty notes.
    // The trigger fires once the table holds ten, so the write breaks off midway.
    ASSERT_TRUE(database::delete_meta(db(), database::kMetaPageToken));
    const auto rows = mirror();
    // A trigger makes the tenth insert fail.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER fail_tenth BEFORE INSERT ON remote_items "
                          "WHEN (SELECT count(*) FROM remote_items) >= 10 "
                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    auto out = steps(*engine).refresh_remote(id);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is_local());
    EXPECT_NE(out.error().local_text().find("disk full"), std::string::npos);
    ASSERT_TRUE(db().exec("DROP TRIGGER fail_tenth;"));
    // RAISE(ABORT) undoes the failing statement alone and leaves earlier inserts of the
    // transaction in place, so equal rows show that the refresh rolled back the whole write.
    EXPECT_EQ(mirror(), rows);
    // A token stored beside an incomplete mirror would send the next refresh to the feed, and the
    // missing rows would not be listed again.
    EXPECT_FALSE(meta(database::kMetaPageToken));
}

}  // namespace
}  // namespace velmora::sync::engine::testing
