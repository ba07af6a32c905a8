// An upload whose answer never came, settled by the next run: the pending
// row names the MD5 of the bytes sent, so Drive holding exactly those
// bytes (or still the old base) needs no conflict copy even when the note
// was edited again meanwhile; only content from elsewhere keeps both.
#include <gtest/gtest.h>

#include "drive_action_fixture.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using velmora::testing::Fault;

struct InterruptedUpload : DriveActionFixture {
    // Runs and expects the run to end with a network error.
    void run_cut_off() {
        auto run = engine->sync(false);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().tag(), static_cast<std::uint16_t>(DriveError::Kind::Network));
        emu.clear_faults();
    }
    std::vector<std::string> copies() {
        std::vector<std::string> out;
        for (const auto& it : fs::directory_iterator(notes))
            if (it.path().filename().string().find("_conflict_") != std::string::npos)
                out.push_back(it.path().filename().string());
        return out;
    }
    // The request reaches Drive (when `lands`) but no answer ever comes back.
    void cut(const std::string& method, const std::string& path, bool lands) {
        if (lands) emu.push_fault(Fault::on(method, path).answer_lost());
        emu.push_fault(Fault::on(method, path).dropped().repeat(100));
    }
};

struct Case {
    const char* why;
    bool lands;                              // Drive carried the upload out
    std::optional<std::string> other_device;  // Drive content written elsewhere meanwhile
    bool copy_kept;
};

const Case kCases[] = {
    {"Drive holds the bytes sent", true, std::nullopt, false},
    {"Drive still holds the old content", false, std::nullopt, false},
    {"another device wrote Drive meanwhile", true, std::string("from B"), true},
};

TEST_F(InterruptedUpload, ContentPushIsSettledByWhatDriveHolds) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::string name = std::string("n") + std::to_string(&c - kCases) + ".txt";
        write(name, "v1");
        ASSERT_TRUE(engine->sync(false));
        const std::string id = entry_at(name)->remote_id;

        write(name, "v2");
        cut("PATCH", "/upload/drive/v3/files/" + id, c.lands);
        run_cut_off();
        auto rows = pending();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, database::OpKind::Update);
        EXPECT_EQ(rows[0].content_md5, utils::hash_bytes("v2").md5);
        if (c.other_device) emu.set_content(id, *c.other_device);

        write(name, "v3");  // edited again before the next run
        auto run = engine->sync(false);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->failed, 0u);
        EXPECT_EQ(test::read_file(notes / name), "v3");
        EXPECT_EQ(emu.file(id)->content, "v3");
        EXPECT_TRUE(pending().empty());
        const auto kept = copies();
        if (c.copy_kept) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(test::read_file(notes / kept[0]), *c.other_device);
            fs::remove(notes / kept[0]);
            ASSERT_TRUE(engine->sync(false));
        } else {
            EXPECT_TRUE(kept.empty()) << kept[0];
        }
    }
}

TEST_F(InterruptedUpload, NewNoteIsSettledByWhatDriveHolds) {
    for (const auto& c : kCases) {
        if (!c.lands) continue;  // a create that never landed is simply made again
        SCOPED_TRACE(c.why);
        const std::string name = std::string("c") + std::to_string(&c - kCases) + ".txt";
        write(name, "v1");
        cut("POST", "/upload/drive/v3/files", true);
        run_cut_off();
        auto rows = pending();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, database::OpKind::CreateFile);
        EXPECT_EQ(rows[0].content_md5, utils::hash_bytes("v1").md5);
        const std::string id = *rows[0].remote_id;
        if (c.other_device) emu.set_content(id, *c.other_device);

        write(name, "v2");
        auto run = engine->sync(false);
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(run->failed, 0u);
        EXPECT_EQ(entry_at(name)->remote_id, id);
        EXPECT_EQ(test::read_file(notes / name), "v2");
        EXPECT_EQ(emu.file(id)->content, "v2");
        EXPECT_TRUE(pending().empty());
        const auto kept = copies();
        if (c.copy_kept) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(test::read_file(notes / kept[0]), *c.other_device);
            fs::remove(notes / kept[0]);
            ASSERT_TRUE(engine->sync(false));
        } else {
            EXPECT_TRUE(kept.empty()) << kept[0];
        }
    }
}

}  // namespace
}  // namespace velmora::sync::engine::testing
