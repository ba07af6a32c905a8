// A worker record with an engine on the loopback Drive emulator, its own
// sync.db connection and a virtual clock: time moves only when the loop
// has nothing left to do before a given horizon, so schedules are checked
// to the exact instant without sleeping.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "sync/engine/engine_fixture.hpp"
#include "sync/worker/worker.hpp"

namespace velmora::sync::worker::testing {

using namespace std::chrono_literals;
using engine::ActionOutcome;
using engine::SyncError;
using engine::SyncReport;
using google_drive::client::DriveError;
using planner::Action;
using planner::ActionKind;
using status::SyncState;

// Commands are taken as soon as they are queued; with nothing queued the
// clock jumps to the armed deadline if it lies within the horizon, else to
// the horizon, where the wait ends as if the channel had closed.
class VirtualClock final : public LoopClock {
public:
    Instant t = Instant{} + 1000h;
    Instant horizon = t;
    bool idle = false;

    Instant now() override { return t; }
    Wakeup wait(utils::Receiver<Command>& commands, std::optional<Instant> deadline) override {
        if (auto c = commands.try_recv()) return {Wakeup::Kind::Command, std::move(c)};
        if (deadline && *deadline <= horizon) {
            t = std::max(t, *deadline);
            return {Wakeup::Kind::Deadline, std::nullopt};
        }
        t = std::max(t, horizon);
        idle = true;
        return {Wakeup::Kind::Closed, std::nullopt};
    }
};

struct WorkerWorld : engine::testing::EngineWorld {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::pair<utils::Sender<Command>, utils::Receiver<Command>> chan = utils::channel<Command>();
    utils::Sender<Command>& tx = chan.first;
    utils::Receiver<Command>& rx = chan.second;
    Worker w;
    std::vector<Instant> runs;       // when each run started
    std::vector<SyncState> states;   // the state at every repaint
    std::vector<Action> seen;        // actions handed to a scripted runner

    WorkerWorld() {
        w.clock = clock;
        w.status = std::make_shared<status::SharedStatus>();
        w.config.notes_dir = notes;
        w.config.trash_dir = trash;
        w.config.interval = 300s;
        w.config.language = config::Language::En;
        auto conn = database::open(tmp / "sync.db");
        EXPECT_TRUE(conn) << (conn ? "" : conn.error().full());
        if (conn) w.db = std::move(*conn);
        w.repaint = [this] {
            auto state = w.status->snapshot().state;
            if (state == SyncState::Syncing && (states.empty() || states.back() != SyncState::Syncing))
                runs.push_back(clock->t);
            states.push_back(state);
        };
        w.engine = std::move(engine);
    }

    engine::SyncEngine& eng() { return *w.engine; }
    status::SyncStatus st() { return w.status->snapshot(); }

    // Every action of a run is answered by `outcome` (and recorded).
    void script(std::function<engine::SyncResult<ActionOutcome>(const Action&, SyncReport&)> outcome) {
        eng().set_action_runner(
            [this, outcome](engine::SyncEngine&, const std::string&, const Action& a, SyncReport& r) {
                seen.push_back(a);
                return outcome(a, r);
            });
    }
    // n notes, locally and in Drive, linked by a run of the engine alone.
    void synced(int n) {
        auto root_id = *steps(eng()).ensure_root();
        for (int i = 0; i < n; ++i) {
            auto name = "n" + std::to_string(i) + ".txt";
            write(name, "text " + std::to_string(i));
            emu.add_file(name, root_id, "text " + std::to_string(i));
        }
        auto report = eng().sync(false);
        ASSERT_TRUE(report) << report.error();
    }
    void delete_local(int n) {
        for (int i = 0; i < n; ++i) engine::testing::fs::remove(notes / ("n" + std::to_string(i) + ".txt"));
    }
    // A local note that Drive lacks, so that every run plans an Upload.
    void unsynced_note() { write("a.txt", "new"); }
    void fail_uploads_with(SyncError error) {
        unsynced_note();
        script([error](const Action&, SyncReport&) -> engine::SyncResult<ActionOutcome> { return error; });
    }

    // Lets `d` of virtual time pass while the loop works; false when the
    // loop ended by itself (Shutdown) within it.
    bool pass(std::chrono::seconds d) {
        clock->horizon = clock->t + d;
        clock->idle = false;
        while (w.turn(rx)) {
        }
        return clock->idle;
    }
    std::vector<std::chrono::seconds> gaps() const {
        std::vector<std::chrono::seconds> out;
        for (std::size_t i = 1; i < runs.size(); ++i)
            out.push_back(std::chrono::duration_cast<std::chrono::seconds>(runs[i] - runs[i - 1]));
        return out;
    }
    std::vector<database::LogRow> log_rows() {
        auto rows = database::recent_log(*w.db, 1000);
        return rows ? *rows : std::vector<database::LogRow>{};
    }
    bool logged(database::LogLevel level, const std::string& message) {
        auto rows = log_rows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto& r) { return r.level == level && r.message == message; });
    }
};

struct WorkerFixture : WorkerWorld, ::testing::Test {};

}  // namespace velmora::sync::worker::testing
