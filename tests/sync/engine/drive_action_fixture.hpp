// An engine with its app folder in the emulator, for the actions that send
// something to Drive: the rows they leave and the requests they sent.
#pragma once

#include <string>
#include <vector>

#include "engine_fixture.hpp"
#include "sync/database/pending_ops.hpp"

namespace velmora::sync::engine::testing {

// The multipart boundary that an upload body opens with (each body has
// one of its own).
inline std::string body_boundary(const std::string& body) {
    EXPECT_EQ(body.rfind("--velmora_", 0), 0u) << body;
    return body.substr(2, body.find("\r\n") - 2);
}

inline planner::Action upload_action(std::string_view path) {
    return planner::Action{
        .path = rp(path), .uid = {}, .remote_id = {}, .conflict = {}, .kind = planner::ActionKind::Upload};
}

struct DriveActionFixture : EngineFixture {
    std::string root_id = root();
    // The sync log then holds only what the action under test writes.
    bool log_cleared = db().exec("DELETE FROM sync_log").ok();

    SyncResult<ActionOutcome> apply(const planner::Action& a, SyncReport& report) {
        return steps(*engine).apply_action(root_id, a, report);
    }
    std::vector<database::PendingOp> pending() {
        auto rows = database::pending_ops(db());
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::PendingOp>{};
    }
    std::optional<database::RemoteItem> item(const std::string& id) {
        auto row = database::remote_item(db(), id);
        EXPECT_TRUE(row);
        return row ? *row : std::nullopt;
    }
    std::optional<database::Entry> entry_at(std::string_view path) {
        auto e = database::entry_by_path(db(), rp(path));
        EXPECT_TRUE(e);
        return e ? *e : std::nullopt;
    }
    // Requests with this method (and, when given, exactly this path).
    std::vector<velmora::testing::LoggedRequest> sent(const std::string& method, const std::string& path = "") {
        std::vector<velmora::testing::LoggedRequest> out;
        for (auto& r : emu.requests())
            if (r.method == method && (path.empty() || r.path == path)) out.push_back(std::move(r));
        return out;
    }
};

}  // namespace velmora::sync::engine::testing
