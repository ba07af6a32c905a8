// The digests recorded for a note sent to Drive are those of the bytes
// sent: whether the scan that planned the transfer hashed those very bytes,
// or the note changed between the scan and the request.
#include <algorithm>
#include <iterator>

#include "sync/engine/engine_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using UploadDigests = EngineFixture;

struct Case {
    const char* path;
    const char* scanned;  // on disk when the plan is made
    const char* sent;     // on disk when the action runs
};

// Two of each: unchanged, rewritten at the same size, grown.
const Case kCases[] = {
    {"same.txt", "unchanged since the scan", "unchanged since the scan"},
    {"f/same.txt", "also unchanged", "also unchanged"},
    {"edited.txt", "first words", "other words"},
    {"f/edited.txt", "aaaa", "bbbb"},
    {"grown.txt", "short", "much longer than it was"},
    {"f/grown.txt", "", "no longer empty"},
};

// Plans a pass over the folder as it is, writes each case's `sent` bytes,
// then runs the plan's actions.
void plan_then_change_then_act(EngineWorld& w, const std::string& root_id) {
    auto planned = steps(*w.engine).make_plan(root_id, false);
    ASSERT_TRUE(planned) << planned.error();
    for (const auto& c : kCases) w.write(c.path, c.sent);
    for (const auto& action : planned->first.actions) {
        SyncReport report;
        auto done = steps(*w.engine).apply_action(root_id, action, report);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(*done, ActionOutcome::Done) << action.path.str();
    }
}

void expect_digests_of_sent(EngineWorld& w) {
    const auto rows = w.entries();
    for (const auto& c : kCases) {
        const auto e = std::find_if(rows.begin(), rows.end(),
                                    [&](const database::Entry& r) { return r.local_path.str() == c.path; });
        ASSERT_NE(e, rows.end()) << c.path;
        const auto sent = utils::hash_bytes(c.sent);
        EXPECT_EQ(e->base_sha256, sent.sha256) << c.path;
        EXPECT_EQ(e->base_md5, sent.md5) << c.path;
        EXPECT_EQ(w.emu.file(e->remote_id)->content, c.sent) << c.path;
    }
    for (const auto& row : w.log_rows()) EXPECT_NE(row.level, database::LogLevel::Warn) << row.message;
}

TEST_F(UploadDigests, ANewNoteIsRecordedWithTheDigestsOfTheBytesSent) {
    for (const auto& c : kCases) write(c.path, c.scanned);
    const std::string root_id = root();
    plan_then_change_then_act(*this, root_id);
    EXPECT_EQ(entries().size(), std::size(kCases) + 1);  // and the folder
    expect_digests_of_sent(*this);
}

TEST_F(UploadDigests, AnEditIsRecordedWithTheDigestsOfTheBytesSent) {
    for (const auto& c : kCases) write(c.path, "as first synced");
    auto first = engine->sync(false);
    ASSERT_TRUE(first) << first.error();
    for (const auto& c : kCases) write(c.path, c.scanned);
    plan_then_change_then_act(*this, root());
    expect_digests_of_sent(*this);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
