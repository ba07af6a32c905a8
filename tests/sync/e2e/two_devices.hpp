// Two devices syncing one notes tree through one loopback Drive emulator.
// Each device has its own notes folder, app trash, sync.db, label, note
// manager (renames and moves journaled into its sync.db, as in the app)
// and engine. The helpers read both folders and the Drive folder as trees
// of paths and bytes, so a scenario can say "all three hold the same
// notes" in one line.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notes/manager.hpp"
#include "support/drive_emulator/drive_emulator.hpp"
#include "support/temp_dir.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/database/entries.hpp"
#include "sync/engine/engine_steps.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::e2e {

namespace fs = std::filesystem;
using engine::SyncReport;
using notes::paths::RelPath;
using velmora::testing::DriveEmulator;
using velmora::testing::Fault;

inline RelPath rp(std::string_view text) { return *RelPath::parse(text); }

// A notes tree: relative path ("/"-joined) to the bytes of a file; folders
// map to none. Hidden and temporary names are left out, as the sync does.
using Tree = std::map<std::string, std::optional<std::string>>;

struct Tombstone {
    std::string remote_id;
    std::string path;
    std::string origin;
};

class Device {
public:
    // `oauth_client` is the OAuth client the device signs in with ("": the
    // emulator's main client, which every device uses unless told).
    Device(const fs::path& home, std::string label, DriveEmulator& emu, std::string oauth_client = "");

    const std::string label;
    fs::path notes;  // changed only by restart_in
    const fs::path trash;
    const fs::path db_path;

    // Drops the engine and builds a new one on the same sync.db, as the
    // app does when it starts again.
    void restart();
    // restart() signed in to another Drive account (its own emulator).
    void sign_in_to(DriveEmulator& account);
    // Starts again with `folder` as the notes folder (the settings file
    // edited while the app was closed).
    void restart_in(const fs::path& folder);
    // Starts again with another largest note size (sync.max_file_mb).
    void restart_with_max_file_bytes(std::uint64_t bytes);
    // What the app does at start, then restart(): the notes folder is made
    // when missing and the to-do note written into it when missing.
    void start_as_the_app();
    engine::SyncEngine& engine() { return *engine_; }

    // One run; the outcome as the engine gives it.
    engine::SyncResult<SyncReport> try_sync();
    // One run that must succeed (a failure is reported, an empty report
    // returned).
    SyncReport sync();

    // ---- the notes folder, as the user (or another program) changes it
    void write(std::string_view rel, std::string_view bytes) const;  // plain write
    void write(const Tree& tree) const;  // every file and folder of `tree`
    void mkdir(std::string_view rel) const;
    std::optional<std::string> read(std::string_view rel) const;
    bool exists(std::string_view rel) const;
    // Through the note manager (journaled like the app's own renames).
    void rename(std::string_view rel, std::string_view new_name);
    void move_into(std::string_view rel, std::optional<std::string_view> folder);
    void remove(std::string_view rel);  // to the app trash
    // A rename done outside the app (plain file-system rename).
    void rename_outside(std::string_view from, std::string_view to) const;

    // ---- conflict copies, as the "Resolve conflicts" window meets them
    // The copies in the notes folder, paired through this device's open rows.
    std::vector<conflict::ConflictCopy> conflict_list();
    // "Keep cloud / other" on a copy with its note, as the window carries it
    // out: the copy's bytes replace the note (the old version to the trash),
    // the copy goes, and the rows that name the copy are resolved.
    void keep_other(const conflict::ConflictCopy& copy);

    Tree tree() const;
    // Every file in the app trash by name (the trash keeps the relative
    // path under a time-stamped folder) with its bytes.
    std::multimap<std::string, std::string> trashed() const;

    // ---- sync.db
    std::vector<database::ConflictRecord> conflicts();
    std::vector<Tombstone> tombstones();
    std::vector<database::Entry> entries();
    std::size_t pending_ops();
    // The sync log's messages, oldest first.
    std::vector<std::string> log_messages();

private:
    DriveEmulator* emu_;
    std::string oauth_client_;
    std::uint64_t max_file_bytes_ = 1 << 20;
    std::shared_ptr<std::mutex> io_lock_;
    std::unique_ptr<engine::SyncEngine> engine_;
    std::unique_ptr<notes::manager::NoteManager> manager_;
};

// The Drive side, as the emulator holds it.
struct DriveView {
    std::vector<std::string> roots;       // ids of live "Velmora" folders in My Drive
    Tree tree;                            // live items under the app folder
    std::map<std::string, std::string> ids;  // path -> Drive id
    std::vector<std::string> duplicates;  // paths held by more than one live item

    // The Drive id at `path`; "" (and a test failure) when there is none.
    std::string id(const std::string& path) const;
};
DriveView drive_view(const DriveEmulator& emu);
// The same for the app folder `root` alone, when My Drive holds several
// (devices on different OAuth clients each make their own).
DriveView drive_view(const DriveEmulator& emu, const std::string& root);

// Requests that changed (or tried to change) Drive: anything but GET on
// the Drive and upload paths.
std::vector<std::string> drive_writes(const DriveEmulator& emu);

// Requests that trash or delete a Drive item, with their bodies.
std::vector<std::string> drive_removals(const DriveEmulator& emu);

// Text of a tree, one line per item, for failure messages.
std::string show(const Tree& tree);

// The paths of `tree` whose file name contains "_conflict_".
std::vector<std::string> conflict_copies(const Tree& tree);

// One Drive account and two devices signed in to it.
struct World {
    test::TempDir tmp;
    DriveEmulator emu;
    Device a{tmp.path(), "Desk A", emu};
    Device b{tmp.path(), "Laptop B", emu};

    Device& other(Device& d) { return &d == &a ? b : a; }

    // Runs A then B, repeatedly, until a whole round changes nothing
    // (at most four rounds); every run must succeed.
    void settle();
    // Both folders and Drive hold the same tree, Drive has one app folder
    // and no two live items at one path, nothing is left pending.
    void expect_converged();
    // settle() then expect_converged() then: one more run on each device
    // plans nothing and sends no request that changes Drive.
    void converge();
    // A writes `tree`, then A and B sync: both hold it. Returns Drive as it
    // is then, with the request log cleared for what the test does next.
    DriveView share(const Tree& tree);
};

struct TwoDevices : World, ::testing::Test {};

}  // namespace velmora::sync::e2e
