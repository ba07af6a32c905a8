// An engine on a fresh sync.db and notes folder, talking to a loopback
// Drive emulator.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "support/temp_dir.hpp"
#include "sync/database.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/engine_steps.hpp"
#include "sync/google_drive/http_client.hpp"

namespace velmora::sync::engine::testing {

namespace fs = std::filesystem;
using velmora::testing::DriveEmulator;
using velmora::testing::Fault;

// Dereferences the parse result unchecked, so the text must be a path that RelPath::parse accepts.
inline RelPath rp(std::string_view text) { return *RelPath::parse(text); }

// Member order matters: notes and trash are built from tmp, and engine comes last so that it is
// destroyed first, while the emulator and the temporary folder still exist.
struct EngineWorld {
    test::TempDir tmp;
    DriveEmulator emu;
    fs::path notes = tmp / "notes";
    fs::path trash = tmp / "trash";
    std::unique_ptr<SyncEngine> engine;

    // Only the notes folder is created here; the trash folder is just a path handed to the engine.
    EngineWorld() {
        fs::create_directories(notes);
        engine = make_engine();
    }

    // Each call opens the same sync.db and talks to the same emulator, so a test can build a
    // second engine on the state the first one left. The default limit is 1 << 20, or 1,048,576
    // bytes.
    std::unique_ptr<SyncEngine> make_engine(std::uint64_t max_file_bytes = 1 << 20) {
        auto conn = database::open(tmp / "sync.db");
        EXPECT_TRUE(conn) << (conn ? "" : conn.error().full());
        google_drive::client::DriveClient drive(
            std::make_shared<google_drive::HttpClient>(google_drive::HttpClient::Options{}), emu.base_url(),
            std::make_shared<velmora::testing::EmulatorTokens>(emu), google_drive::client::RetryPolicy{});
        // The sleeper does nothing, so the waits between retries cost a test no time.
        drive.set_sleeper([](std::chrono::nanoseconds) {});
        EngineSettings settings{notes, trash, "test-device", max_file_bytes, config::Language::En};
        return std::make_unique<SyncEngine>(settings, std::move(*conn), std::move(drive),
                                            std::make_shared<std::mutex>());
    }

    // Goes through the current engine, so the helpers below read the connection of whichever
    // engine the member holds.
    database::Connection& db() { return steps(*engine).db(); }
    void write(std::string_view rel, std::string_view bytes) { test::write_file(notes / rel, bytes); }
    // A key without a value gives nullopt and passes; a failed read gives nullopt too but marks
    // the test failed.
    std::optional<std::string> meta(const char* key) {
        auto v = database::get_meta(db(), key);
        EXPECT_TRUE(v);
        return v ? *v : std::nullopt;
    }
    std::vector<database::LogRow> log_rows() {
        auto rows = database::recent_log(db(), 1000);
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::LogRow>{};
    }
    // Both level and text must match exactly, and only the rows log_rows fetches, 1000 at most,
    // are searched.
    bool logged(database::LogLevel level, const std::string& message) {
        for (const auto& r : log_rows())
            if (r.level == level && r.message == message) return true;
        return false;
    }
    std::vector<database::RemoteItem> mirror() {
        auto rows = database::all_remote_items(db());
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::RemoteItem>{};
    }
    std::vector<database::Entry> entries() {
        auto rows = database::all_entries(db());
        EXPECT_TRUE(rows);
        return rows ? *rows : std::vector<database::Entry>{};
    }
    // The notes folder as a sync pass sees it.
    local_scan::LocalSnapshot scan() {
        // The size limit equals make_engine's default; it doesn't follow an engine made with
        // another one.
        auto s = local_scan::scan(notes, {}, 1 << 20);
        EXPECT_TRUE(s);
        return s ? std::move(*s) : local_scan::LocalSnapshot{};
    }
    // The entries' local paths, sorted.
    std::vector<std::string> entry_paths() {
        std::vector<std::string> out;
        for (const auto& e : entries()) out.push_back(e.local_path.str());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Establishes the app folder (created in the emulator) and returns its id.
    std::string root() {
        auto id = steps(*engine).ensure_root();
        EXPECT_TRUE(id) << (id ? "" : ::testing::PrintToString(id.error()));
        return id ? *id : std::string();
    }
};

// GoogleTest builds a new object for each test, so none sees another's files, database or
// emulator.
struct EngineFixture : EngineWorld, ::testing::Test {};

}  // namespace velmora::sync::engine::testing
