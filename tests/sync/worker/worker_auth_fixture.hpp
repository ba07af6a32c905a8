// A sync worker record on the test thread, pointed at the loopback Drive
// and OAuth emulator, with its own sync.db, notes folder and an in-memory
// keychain entry (or one of its own in the session keychain).
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "platform/secret_store.hpp"
#include "support/drive_emulator/drive_emulator.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/database/meta.hpp"
#include "sync/database/schema.hpp"
#include "sync/engine/engine_steps.hpp"
#include "sync/database/sync_log.hpp"
#include "sync/google_drive/token_store.hpp"
#include "sync/worker/worker.hpp"
#include "utils/log.hpp"

namespace velmora::sync::worker::test {

// The keychain entry as a test sees it; `refuse` makes every save fail
// with that text.
struct KeychainState {
    std::optional<std::string> token;
    std::optional<std::string> refuse;
    int saves = 0;
    int removes = 0;
};

inline Keychain memory_keychain(std::shared_ptr<KeychainState> state) {
    Keychain k;
    k.load = [state] { return state->token; };
    k.save = [state](const std::string& token) -> Status {
        ++state->saves;
        if (state->refuse) return Error(*state->refuse);
        state->token = token;
        return {};
    };
    k.remove = [state]() -> Status {
        ++state->removes;
        state->token.reset();
        return {};
    };
    return k;
}

inline bool in_private_session() { return std::getenv("VELM_IN_SESSION") != nullptr; }

// An entry of its own in the session's keychain (same service, an account
// unique to this process), so tests never race for the program's entry.
inline Keychain session_keychain(const std::string& account) {
    Keychain k;
    k.load = [account]() -> std::optional<std::string> {
        auto found = platform::secret_store::read(google_drive::token_store::kService, account);
        if (!found || found->missing || found->secret.empty()) return std::nullopt;
        return found->secret;
    };
    k.save = [account](const std::string& token) {
        return platform::secret_store::write(google_drive::token_store::kService, account, "Velmora test", token);
    };
    k.remove = [account] { return platform::secret_store::remove(google_drive::token_store::kService, account); };
    return k;
}

using velmora::test::ScopedEnv;

// Collects what the worker logs while it lives.
class WorkerLog {
public:
    WorkerLog() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
        logger_ = log::get("velmora::sync::worker");
        logger_->sinks().push_back(sink_);
    }
    ~WorkerLog() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    std::string text() const {
        sink_->flush();
        return out_.str();
    }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> logger_;
};

class AuthFixture : public ::testing::Test {
public:
    AuthFixture() {
        // No client from the environment unless a test sets one.
        env.set("VELM_GOOGLE_CLIENT_ID", std::nullopt);
        env.set("VELM_GOOGLE_CLIENT_SECRET", std::nullopt);
        std::filesystem::create_directories(dir / "notes");
        w.db_path = dir / "sync.db";
        auto conn = database::open(w.db_path);
        EXPECT_TRUE(conn.ok());
        if (conn.ok()) w.db = std::move(*conn);
        w.config = base_config();
        w.io_lock = std::make_shared<std::mutex>();
        w.status = status;
        w.repaint = [this] { ++repaints; };
        w.endpoints.drive_base = emu.base_url();
        w.endpoints.auth_url = emu.auth_url();
        w.endpoints.token_url = emu.token_url();
        w.endpoints.revoke_url = emu.revoke_url();
        w.keychain = memory_keychain(keys);
    }

    SyncConfig base_config() {
        SyncConfig c;
        c.notes_dir = dir / "notes";
        c.trash_dir = dir / "Trash";
        c.device_label = "test-device";
        c.client_id = emu.oauth().client_id;
        // Google refuses a desktop client's token requests without one.
        c.client_secret = "test-secret";
        c.language = config::Language::En;
        return c;
    }

    // The engine's authorization state.
    std::shared_ptr<google_drive::auth::GoogleAuth> engine_auth() const {
        if (!w.engine) return nullptr;
        return std::dynamic_pointer_cast<google_drive::auth::GoogleAuth>(steps(*w.engine).drive().auth());
    }

    std::optional<std::string> meta(const char* key) {
        auto value = database::get_meta(*w.db, key);
        return value.ok() ? *value : std::nullopt;
    }

    std::vector<database::LogRow> log_rows() {
        auto rows = database::recent_log(*w.db, 100);
        return rows.ok() ? *rows : std::vector<database::LogRow>{};
    }

    ScopedEnv env;
    velmora::test::TempDir dir;
    velmora::testing::DriveEmulator emu;
    std::shared_ptr<status::SharedStatus> status = std::make_shared<status::SharedStatus>();
    std::shared_ptr<KeychainState> keys = std::make_shared<KeychainState>();
    std::atomic<int> repaints{0};
    Worker w;
};

}  // namespace velmora::sync::worker::test
