// Whole sync runs against the emulator: the notes-folder guard, the
// large-deletion guard, failed actions, passes, recovery of interrupted
// creates and the run's bookkeeping.
#include <regex>

#include "sync/database/db_fixture.hpp"
#include "sync/engine/engine_fixture.hpp"
#include "sync/engine/run_messages.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using planner::Action;
using planner::ActionKind;
namespace Msg = messages::Msg;

// Kept apart from the test base class so that a loop can build a fresh world, with its own notes,
// database and Drive, for each case. Run adds the test base for the tests that need just one.
struct RunWorld : EngineWorld {
    std::string root_id;
    std::vector<Action> seen;  // actions handed to the runner

    // n notes, locally and in Drive, linked by a real run.
    void synced(int n) {
        // Tests that use both helpers call this before runner(), so the setup run works with the
        // real actions and seen holds nothing from it.
        root_id = root();
        for (int i = 0; i < n; ++i) {
            auto name = "n" + std::to_string(i) + ".txt";
            write(name, "text " + std::to_string(i));
            // The same text as the local note, so the run can link the pair instead of treating it
            // as a conflict.
            emu.add_file(name, root_id, "text " + std::to_string(i));
        }
        auto report = engine->sync(false);
        ASSERT_TRUE(report) << report.error();
        ASSERT_EQ(entries().size(), static_cast<std::size_t>(n));
    }
    void delete_local(int n) {
        // Takes the notes from n0 upwards, so n must not exceed the number given to synced() if
        // the count is to be right.
        for (int i = 0; i < n; ++i) fs::remove(notes / ("n" + std::to_string(i) + ".txt"));
    }
    // Records each action and answers with `outcome`.
    void runner(std::function<SyncResult<ActionOutcome>(const Action&)> outcome) {
        // The lambda copies outcome because the engine keeps the runner after this call returns.
        // It also holds this, so the world must outlive the engine's runs. Neither notes nor Drive
        // are touched unless outcome does so, which means a skipped action is still due in the
        // next pass.
        engine->set_action_runner([this, outcome](SyncEngine&, const std::string&, const Action& a, SyncReport&) {
            seen.push_back(a);
            return outcome(a);
        });
    }
};

struct Run : RunWorld, ::testing::Test {};

// A missing folder read as an empty one would look as if all notes had been deleted, and the run
// would carry that over to Drive. The check therefore comes before requests, log lines and the
// search for the app folder.
TEST_F(Run, MissingNotesFolderStopsBeforeAnythingElse) {
    fs::remove_all(notes);
    auto out = engine->sync(false);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), SyncError::local("notes folder " + notes.string() +
                                            " is missing; sync paused to protect your data"));
    EXPECT_TRUE(emu.requests().empty());
    EXPECT_TRUE(log_rows().empty());
    EXPECT_FALSE(meta(database::kMetaRootFolderId));

    // The path exists again but is no directory, so a check for existence alone would let this run
    // through.
    test::write_file(notes, "a file, not a folder");
    out = engine->sync(false);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().is_local());
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(Run, FirstRunLinksMatchingNotesAndStampsTheTime) {
    synced(2);
    auto stamp = meta(database::kMetaLastSyncAt);
    ASSERT_TRUE(stamp);
    // UTC to the second, with no fraction and no offset; the match covers the whole string.
    EXPECT_TRUE(std::regex_match(*stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    for (const auto& e : entries()) EXPECT_TRUE(e.base_sha256.has_value());
    // Nothing left to do: the next run makes one pass and no request but
    // the change feed and the look at the app folder.
    emu.clear_requests();
    auto again = engine->sync(false);
    ASSERT_TRUE(again) << again.error();
    // One round means the first plan was already empty, so the links made by the first run hold.
    EXPECT_EQ(again->rounds, 1u);
    const std::string root_path = "/drive/v3/files/" + *meta(database::kMetaRootFolderId);
    for (const auto& r : emu.requests())
        EXPECT_TRUE(r.path.rfind("/drive/v3/changes", 0) == 0 || (r.method == "GET" && r.path == root_path)) << r.path;
    EXPECT_EQ(emu.count("GET", root_path), 1u);
}

// Ten or more deletions that are over half of the notes stop the run: 10 of 19 stops, 10 of 20 is
// exactly half and passes, 9 of 12 is over half but below ten and passes. Losing all notes stops
// it at any count, so 3 of 3 stops while 2 of 3 passes. Permission lifts both rules.
TEST_F(Run, LargeDeletionGuard) {
    struct Case {
        int notes, deleted;
        bool allowed, stopped;
    } cases[] = {{19, 10, false, true}, {20, 10, false, false}, {12, 9, false, false}, {19, 10, true, false},
                 // Every synced note would leave Drive: asked whatever the count.
                 {1, 1, false, true}, {3, 3, false, true}, {9, 9, false, true}, {3, 2, false, false},
                 {1, 1, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.deleted << " of " << c.notes << (c.allowed ? " allowed" : ""));
        RunWorld f;
        f.synced(c.notes);
        f.delete_local(c.deleted);
        // Skipping changes nothing in Drive, so the cases that pass merely record what would have
        // been deleted.
        f.runner([](const Action&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
        auto out = f.engine->sync(c.allowed);
        if (c.stopped) {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(), SyncError::large_deletion(c.deleted, c.notes));
            EXPECT_TRUE(f.seen.empty());  // nothing of the pass was applied
        } else {
            ASSERT_TRUE(out) << out.error();
            ASSERT_FALSE(f.seen.empty());
            // A note deleted locally goes to the trash in Drive and is not removed for good.
            EXPECT_EQ(f.seen[0].kind, ActionKind::TrashRemote);
        }
    }
}

TEST_F(Run, PermissionCoversOneRunOnly) {
    synced(19);
    delete_local(10);
    runner([](const Action&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
    ASSERT_TRUE(engine->sync(true));
    // The skipped deletions are still due, so this run plans the same 10 of 19. It has to stop
    // again because the permission is an argument of the call and is not remembered.
    auto next = engine->sync(false);
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.error().is_large_deletion());
}

TEST_F(Run, FailedActionIsCountedOnceAndLeftOutOfLaterPasses) {
    synced(3);
    write("n0.txt", "edited 0");
    write("n1.txt", "edited 1");
    runner([](const Action& a) -> SyncResult<ActionOutcome> {
        // Not found concerns this one note, so the run goes on with the others; errors that would
        // hit all actions alike end it, as the next test shows.
        if (a.path.str() == "n0.txt") return SyncError(DriveError::not_found());
        return ActionOutcome::Skipped;  // skipped: the next pass plans it again
    });
    // The first pass hands over n0.txt, which fails, and n1.txt, which is skipped. Passes two to
    // eight hand over n1.txt alone, which gives the counts 1 and MAX_PLAN_ROUNDS below.
    auto out = engine->sync(false);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->failed, 1u);
    EXPECT_EQ(out->rounds, MAX_PLAN_ROUNDS);  // plans that never empty end after eight passes
    std::size_t n0 = 0, n1 = 0;
    for (const auto& a : seen) {
        // The comparison adds 1 for a match and 0 otherwise.
        n0 += a.path.str() == "n0.txt";
        n1 += a.path.str() == "n1.txt";
    }
    EXPECT_EQ(n0, 1u);
    EXPECT_EQ(n1, MAX_PLAN_ROUNDS);
    EXPECT_TRUE(logged(database::LogLevel::Error, Msg::action_failed(config::Language::En, ActionKind::PushContent, rp("n0.txt"),
                                                   Msg::sync_error(config::Language::En,
                                                                   SyncError(DriveError::not_found())))));
    // Only failed actions: all counters zero, no summary line.
    for (const auto& r : log_rows()) EXPECT_EQ(r.message.rfind("sync:", 0), std::string::npos) << r.message;

    // The next run tries it again.
    seen.clear();
    ASSERT_TRUE(engine->sync(false));
    // The exclusion lasts for one run, so n0.txt is planned again. at() throws on an empty list,
    // where an index would be undefined behaviour.
    EXPECT_EQ(seen.at(0).path.str(), "n0.txt");
}

TEST_F(Run, TransientErrorsEndTheRunAtOnce) {
    for (auto err : {DriveError::network("down"), DriveError::auth("revoked"), DriveError::rate_limited("slow"),
                     DriveError::server(503, "busy")}) {
        SCOPED_TRACE(err.display());
        RunWorld f;
        f.synced(2);
        f.write("n0.txt", "edited");
        f.write("n1.txt", "edited");
        f.runner([&](const Action&) -> SyncResult<ActionOutcome> { return SyncError(err); });
        auto out = f.engine->sync(false);
        ASSERT_FALSE(out);
        // The error comes back unchanged as the result of the run and isn't counted in failed.
        EXPECT_EQ(out.error(), SyncError(err));
        // Two notes were edited but one action was tried: the second would most likely meet the
        // same error.
        EXPECT_EQ(f.seen.size(), 1u);
    }
}

TEST_F(Run, SummaryAndWarningsOfASuccessfulRun) {
    // Replaces the engine before synced(), so the linking run has the same limit. "text 0" and
    // "edited" are six bytes and fit under 8; the 21 bytes of big.txt don't.
    engine = make_engine(8);
    synced(1);
    write("big.txt", "more than eight bytes");
    write("n0.txt", "edited");
    runner([](const Action&) -> SyncResult<ActionOutcome> { return ActionOutcome::Skipped; });
    // The runner raises the counter itself, since the report is handed to it for that purpose.
    engine->set_action_runner([&](SyncEngine&, const std::string&, const Action& a, SyncReport& r) -> SyncResult<ActionOutcome> {
        seen.push_back(a);
        r.uploaded += 1;
        return ActionOutcome::Skipped;
    });
    auto out = engine->sync(false);
    ASSERT_TRUE(out) << out.error();
    // Skipping keeps n0.txt in the plan, so each pass hands over one action and adds one upload.
    EXPECT_EQ(out->uploaded, out->rounds);
    EXPECT_TRUE(logged(database::LogLevel::Info, Msg::summary(config::Language::En, *out)));
}

struct Recovery : Run {
    void pending(database::OpKind kind, std::string path, std::optional<std::string> id,
                 std::optional<std::string> uid = std::nullopt) {
        // Braced initialisers are evaluated from left to right, so the op id is built from path
        // before path is moved from. Putting the move first would leave the id without its path.
        // Path and kind together keep the ids distinct within a test.
        database::PendingOp op{"op-" + path + std::string(as_str(kind)), kind, std::move(path), std::move(id),
                               std::move(uid)};
        ASSERT_TRUE(database::insert_pending_op(db(), op));
    }
    std::size_t ops() { return database::pending_ops(db())->size(); }
};

TEST_F(Recovery, OtherKindsAreDroppedWithoutAskingDrive) {
    pending(database::OpKind::Update, "a.txt", std::string("x"));
    pending(database::OpKind::Move, "b.txt", std::string("y"));
    // A create without a remote id leaves nothing to look up in Drive, so it is dropped like the
    // other kinds.
    pending(database::OpKind::CreateFile, "c.txt", std::nullopt);
    // A kind this version does not know (a newer version's row).
    ASSERT_TRUE(db().exec("INSERT INTO pending_ops(op_id, kind, path, remote_id, uid, created_at) VALUES "
                          "('n', 'copy', 'd.txt', 'z', 'u', '2000-01-01T00:00:00Z')").ok());
    // The unknown kind must not make the recovery fail, or that row would block it on later runs
    // as well.
    ASSERT_TRUE(steps(*engine).recover_pending_ops());
    EXPECT_EQ(ops(), 0u);
    EXPECT_TRUE(emu.requests().empty());
}

TEST_F(Recovery, CreatesThatReachedDriveAreSettled) {
    root_id = root();
    write("same.txt", "same");
    write("differs.txt", "local");
    fs::create_directories(notes / "dir");
    auto same = emu.add_file("same.txt", root_id, "same", {{"velmUid", "uid-same"}});
    // An item made for another entry under the row's id is not this create.
    write("foreign.txt", "mine");
    // The item says uid-other and the row below says uid-foreign. Linking them would tie the local
    // note to another entry's file.
    auto foreign = emu.add_file("foreign.txt", root_id, "theirs", {{"velmUid", "uid-other"}});
    auto differs = emu.add_file("differs.txt", root_id, "remote");
    auto gone_local = emu.add_file("gone.txt", root_id, "g");
    auto dir = emu.add_folder("dir", root_id);
    auto trashed = emu.add_file("t.txt", root_id, "t");
    emu.set_trashed(trashed, true);
    pending(database::OpKind::CreateFile, "same.txt", same, std::string("uid-same"));
    pending(database::OpKind::CreateFile, "differs.txt", differs);
    pending(database::OpKind::CreateFile, "gone.txt", gone_local);
    pending(database::OpKind::CreateFolder, "dir", dir);
    pending(database::OpKind::CreateFile, "t.txt", trashed);
    // Drive has no item with this id, so the create never arrived; the row is dropped and the note
    // can be uploaded afresh.
    pending(database::OpKind::CreateFile, "never.txt", std::string("neverMadeId"));
    pending(database::OpKind::CreateFile, "foreign.txt", foreign, std::string("uid-foreign"));

    auto st = steps(*engine).recover_pending_ops();
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(ops(), 0u);
    // Dereferences the query result, leaving an optional entry that is empty when nothing is
    // linked to the id.
    auto by_remote = [&](const std::string& id) { return *database::entry_by_remote(db(), id); };
    auto e_same = by_remote(same);
    ASSERT_TRUE(e_same);
    EXPECT_EQ(e_same->uid, "uid-same");
    // Equal bytes on both sides, so their hash becomes the base and neither side counts as
    // changed.
    EXPECT_EQ(e_same->base_sha256, utils::hash_bytes("same").sha256);
    auto e_diff = by_remote(differs);
    ASSERT_TRUE(e_diff);
    // No SHA-256 text equals "?", so the local note counts as changed in the next plan.
    EXPECT_EQ(e_diff->base_sha256, "?");
    // The Drive bytes count as changed as well, so they are kept, not overwritten.
    EXPECT_EQ(e_diff->base_md5, utils::hash_bytes("local").md5);
    // There is no local file to link, so no entry is made; the mirror row below lets the next plan
    // see the file in Drive.
    EXPECT_FALSE(by_remote(gone_local));
    EXPECT_TRUE(*database::remote_item(db(), gone_local));  // recorded all the same
    auto e_dir = by_remote(dir);
    ASSERT_TRUE(e_dir);
    EXPECT_EQ(e_dir->kind, database::EntryKind::Folder);
    EXPECT_FALSE(by_remote(trashed));
    EXPECT_TRUE(logged(database::LogLevel::Info, "recovered interrupted upload of gone.txt"));
    // A trashed item is not reported as recovered, nor is one that belongs to another entry.
    EXPECT_FALSE(logged(database::LogLevel::Info, "recovered interrupted upload of t.txt"));
    EXPECT_FALSE(by_remote(foreign));
    EXPECT_FALSE(logged(database::LogLevel::Info, "recovered interrupted upload of foreign.txt"));
}

TEST_F(Recovery, DriveFailureKeepsTheRow) {
    pending(database::OpKind::CreateFile, "a.txt", std::string("someId"));
    emu.push_fault(Fault::on("GET", "/drive/v3/files/").status_code(503).repeat(10));
    auto st = steps(*engine).recover_pending_ops();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().tag(), 3);
    // A 503 doesn't tell whether the create arrived, unlike the missing id above, so the row stays
    // for the next run. Dropping it could lead to a second copy in Drive.
    EXPECT_EQ(ops(), 1u);
}

TEST(SyncErrors, ConversionsKeepTagsAndTexts) {
    // Drive errors keep their own numbers after conversion, and 10 for a large deletion lies
    // outside those seen here, so a tag alone tells them apart.
    EXPECT_EQ(SyncError(DriveError::not_found()).tag(), 4);
    EXPECT_EQ(SyncError(DriveError::other("x")).tag(), 9);
    EXPECT_EQ(SyncError::large_deletion(1, 2).tag(), 10);
    // Context goes in front of the cause, joined by a colon, and the whole chain becomes a single
    // local text.
    auto chained = SyncError::from(Error("disk I/O error").context("writing entries"));
    EXPECT_EQ(chained, SyncError::local("writing entries: disk I/O error"));
    EXPECT_EQ(SyncError::from_sqlite(Error("database is locked")),
              SyncError::local("database / 資料庫: database is locked"));
    EXPECT_EQ(Msg::sync_error(config::Language::En, SyncError::large_deletion(12, 40)),
              "12 of 40 notes would be deleted; waiting for confirmation");
    EXPECT_EQ(Msg::sync_error(config::Language::Zh, SyncError::large_deletion(12, 40)),
              "此次同步將刪除 12 個筆記（共 40 個），等待你確認");
    // A local error is shown as it stands in English, but gets a prefix in Chinese.
    EXPECT_EQ(Msg::sync_error(config::Language::En, SyncError::local("boom")), "boom");
    EXPECT_EQ(Msg::sync_error(config::Language::Zh, SyncError::local("boom")), "本機錯誤：boom");
    EXPECT_EQ(Msg::action_failed(config::Language::Zh, ActionKind::Upload, rp("a/b.txt"), "x"), "上傳「a/b.txt」失敗：x");
    // Zero counters are printed too. The leading "sync:" is what the failed-action test looks for
    // to show that no summary was logged.
    EXPECT_EQ(Msg::summary(config::Language::En, SyncReport{}),
              "sync: 0 up, 0 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts");
}

// The level column keeps the texts earlier versions wrote and read.
TEST_F(Run, LogWritesEachLevelAsItsText) {
    steps(*engine).log(database::LogLevel::Info, "fine");
    steps(*engine).log(database::LogLevel::Warn, "careful");
    steps(*engine).log(database::LogLevel::Error, "broken");
    // The subquery sorts by id so that the joined text follows the order of writing, and one
    // comparison covers level, message and order.
    EXPECT_EQ(database::testing::query_text(
                  db(), "SELECT group_concat(row, '|') FROM (SELECT level || ' ' || message AS row FROM sync_log "
                        "ORDER BY id)"),
              "info fine|warn careful|error broken");
}

}  // namespace
}  // namespace velmora::sync::engine::testing
