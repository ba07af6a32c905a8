/*
 * Gives the end-to-end tests two simulated installations and the checks that compare them. A
 * Device pairs a real notes folder and sync.db with an engine and a note manager, both rebuilt by
 * restart(), which also applies any changed setting. Tests alter the folder directly or through
 * the manager, run sync(), then read the folder, the database and the emulator back as plain
 * values. World builds on that: settle() repeats runs until neither device has work, and the
 * convergence checks compare both folders with Drive. Most problems are recorded as test failures
 * while a usable empty value is returned, so a scenario carries on after one.
 */
#include "sync/e2e/two_devices.hpp"

#include <algorithm>
#include <chrono>
#include <set>

#include "notes/names.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "sync/database.hpp"
#include "sync/database/db_move_journal.hpp"
#include "sync/database/pending_ops.hpp"
#include "sync/google_drive/http_client.hpp"

namespace velmora::sync::e2e {

namespace {

// Replaces spaces only, so "Desk A" becomes "Desk-A". Labels must differ by more than a space
// against a hyphen, or two devices under one home would share folders and a database.
std::string slug(const std::string& label) {
    std::string out;
    for (char c : label) out += c == ' ' ? '-' : c;
    return out;
}

// The generic form joins parts with "/" on every platform, so the result can be compared with the
// literal keys of a Tree.
std::string relative_text(const fs::path& p, const fs::path& root) {
    return fs::relative(p, root).generic_string();
}

}  // namespace

// The paths are built from the member `label`, not from the moved-from parameter, which works
// because `label` is declared before them in the class. The emulator is kept by pointer and has to
// outlive the device.
Device::Device(const fs::path& home, std::string device_label, DriveEmulator& emu, std::string oauth_client)
    : label(std::move(device_label)),
      notes(home / slug(label) / "notes"),
      trash(home / slug(label) / "trash"),
      db_path(home / slug(label) / "sync.db"),
      emu_(&emu),
      oauth_client_(std::move(oauth_client)),
      io_lock_(std::make_shared<std::mutex>()) {
    // This also creates the parent folder that sync.db lives in, so it has to come before
    // restart() opens the database. The trash folder is not created here.
    fs::create_directories(notes);
    restart();
}

void Device::start_as_the_app() {
    // A temporary manager with its own mutex and no move journal. A failed assertion below leaves
    // the function at once, so restart() is then skipped.
    notes::manager::NoteManager manager(notes, trash, std::make_shared<std::mutex>());
    ASSERT_TRUE(manager.ensure_root());
    ASSERT_TRUE(manager.ensure_todo());
    restart();
}

// Rebuilds everything from the current fields, which is why the restart_* and sign_in_to variants
// assign their field first and call this last. The sync.db file is kept, so the new engine
// continues from the recorded state. If it cannot be opened, both pointers stay empty and the
// device must not be used further.
void Device::restart() {
    engine_.reset();
    manager_.reset();
    auto conn = database::open(db_path);
    if (!conn) {
        ADD_FAILURE() << conn.error().full();
        return;
    }
    google_drive::client::DriveClient drive(
        std::make_shared<google_drive::HttpClient>(google_drive::HttpClient::Options{}), emu_->base_url(),
        std::make_shared<velmora::testing::EmulatorTokens>(*emu_, oauth_client_), google_drive::client::RetryPolicy{});
    // Replaces the waiting between retries with nothing, so a scenario that provokes retries does
    // not spend real time on them.
    drive.set_sleeper([](std::chrono::nanoseconds) {});
    engine::EngineSettings settings{notes, trash, label, max_file_bytes_, config::Language::En};
    engine_ = std::make_unique<engine::SyncEngine>(settings, std::move(*conn), std::move(drive), io_lock_);
    // As the app's worker does when it builds its engine.
    if (auto checked = engine_->check_notes_folder(); !checked) ADD_FAILURE() << checked.error();

    // The journal is opened from the path separately, since the engine has already taken `conn`.
    // When this fails, the failure is recorded and the manager is still built, with a null
    // journal.
    auto journal = database::DbMoveJournal::open(db_path);
    if (!journal) ADD_FAILURE() << journal.error().full();
    // The manager gets the same lock as the engine, so both coordinate their file work through one
    // mutex.
    manager_ = std::make_unique<notes::manager::NoteManager>(notes, trash, io_lock_,
                                                             journal ? std::move(*journal) : nullptr);
}

// Only the account changes: the notes folder and sync.db, with all it recorded about the previous
// account, stay in use.
void Device::sign_in_to(DriveEmulator& account) {
    emu_ = &account;
    restart();
}

void Device::restart_in(const fs::path& folder) {
    notes = folder;
    restart();
}

void Device::restart_with_max_file_bytes(std::uint64_t bytes) {
    max_file_bytes_ = bytes;
    restart();
}

engine::SyncResult<SyncReport> Device::try_sync() { return engine_->sync(false); }

// Failed actions do not make the run itself fail, so they are checked separately from the error
// result. Tests that expect either kind of failure need try_sync() instead.
SyncReport Device::sync() {
    auto report = try_sync();
    if (!report) {
        ADD_FAILURE() << label << ": sync failed: " << ::testing::PrintToString(report.error());
        return {};
    }
    // An action that failed inside a run is a failure here too.
    EXPECT_EQ(report->failed, 0u) << label << ": " << report->failed << " action(s) failed";
    return *report;
}

void Device::write(std::string_view rel, std::string_view bytes) const { test::write_file(notes / rel, bytes); }

void Device::write(const Tree& tree) const {
    // The map iterates in key order, so a folder such as "Work" is made before "Work/plan.txt" is
    // written.
    for (const auto& [path, bytes] : tree) {
        if (bytes) write(path, *bytes);
        else mkdir(path);
    }
}

void Device::mkdir(std::string_view rel) const { fs::create_directories(notes / rel); }

std::optional<std::string> Device::read(std::string_view rel) const {
    std::error_code ec;
    // A folder at this path gives none, just as a missing file does; exists() tells those two
    // apart.
    if (!fs::is_regular_file(notes / rel, ec)) return std::nullopt;
    return test::read_file(notes / rel);
}

bool Device::exists(std::string_view rel) const {
    std::error_code ec;
    return fs::exists(notes / rel, ec);
}

void Device::rename(std::string_view rel, std::string_view new_name) {
    auto done = manager_->rename(rp(rel), new_name);
    EXPECT_TRUE(done) << (done ? "" : done.error().full());
}

void Device::move_into(std::string_view rel, std::optional<std::string_view> folder) {
    std::optional<RelPath> target;
    if (folder) target = rp(*folder);
    auto done = manager_->move_into(rp(rel), target);
    EXPECT_TRUE(done) << (done ? "" : done.error().full());
}

void Device::remove(std::string_view rel) {
    auto done = manager_->delete_item(rp(rel), false);
    EXPECT_TRUE(done) << (done ? "" : done.error().full());
}

void Device::rename_outside(std::string_view from, std::string_view to) const {
    // A file-system rename does not create missing folders, so moving "move.txt" to "Box/move.txt"
    // needs "Box" first. The manager is bypassed, so nothing about the move reaches the journal.
    fs::create_directories((notes / to).parent_path());
    fs::rename(notes / from, notes / to);
}

std::vector<conflict::ConflictCopy> Device::conflict_list() {
    return conflict::scan_conflict_copies(notes, conflicts());
}

// The order protects the text: the copy's bytes are read first and replace the note, and only then
// is the copy deleted. Each assertion returns early, so if the replacement fails the copy stays
// and its rows remain open.
void Device::keep_other(const conflict::ConflictCopy& copy) {
    ASSERT_TRUE(copy.original) << copy.path.str() << " has no note to replace";
    const auto bytes = read(copy.path.str());
    ASSERT_TRUE(bytes) << copy.path.str();
    auto replaced = manager_->replace_keeping_old(*copy.original, *bytes, false);
    ASSERT_TRUE(replaced) << replaced.error().full();
    auto removed = manager_->delete_item(copy.path, false);
    ASSERT_TRUE(removed) << removed.error().full();
    // conflicts() returns its rows by value, so resolving one inside the loop does not disturb the
    // iteration.
    for (const auto& row : conflicts())
        if (row.copy_path == copy.path.str()) {
            auto st = database::resolve_conflict(steps(*engine_).db(), row.id);
            EXPECT_TRUE(st) << st.error().full();
        }
}

Tree Device::tree() const {
    Tree out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(notes, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (notes::paths::is_ignored_name(it->path().filename().string())) {
            // Without this the walk would still descend into an ignored folder and list its
            // contents under their own names. It must run before the iterator is advanced.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        const std::string rel = relative_text(it->path(), notes);
        if (it->is_directory())
            out[rel] = std::nullopt;
        else
            out[rel] = test::read_file(it->path());
    }
    // Also catches a folder that could not be opened at all: the loop then has no iterations, and
    // the empty tree would otherwise look like a real result.
    EXPECT_FALSE(ec) << ec.message();
    return out;
}

// A multimap, because the same relative path can be deleted more than once, each time under
// another stamped folder. A trash folder that does not exist yet counts as empty.
std::multimap<std::string, std::string> Device::trashed() const {
    std::multimap<std::string, std::string> out;
    std::error_code ec;
    if (!fs::exists(trash, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(trash)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), trash);
        // Leave out the time-stamped folder of each deletion.
        fs::path inside;
        // Starting at the second component turns "<stamp>/Box/new.txt" into "Box/new.txt".
        for (auto part = std::next(rel.begin()); part != rel.end(); ++part) inside /= *part;
        out.emplace(inside.generic_string(), test::read_file(e.path()));
    }
    return out;
}

std::vector<database::ConflictRecord> Device::conflicts() {
    auto rows = database::open_conflicts(steps(*engine_).db());
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    return rows ? *rows : std::vector<database::ConflictRecord>{};
}

std::vector<Tombstone> Device::tombstones() {
    std::vector<Tombstone> out;
    auto st = database::Statement::prepare(steps(*engine_).db(),
                                           "SELECT remote_id, path, origin FROM tombstones ORDER BY path, origin");
    if (!st) {
        ADD_FAILURE() << st.error().full();
        return out;
    }
    while (true) {
        auto row = st->step();
        if (!row || !*row) break;
        out.push_back({st->text(0).value_or(""), st->text(1).value_or(""), st->text(2).value_or("")});
    }
    return out;
}

std::vector<database::Entry> Device::entries() {
    auto rows = database::all_entries(steps(*engine_).db());
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    return rows ? *rows : std::vector<database::Entry>{};
}

std::size_t Device::pending_ops() {
    auto rows = database::pending_ops(steps(*engine_).db());
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    // Zero here can also mean that the read failed, but the expectation above has then already
    // failed the test.
    return rows ? rows->size() : 0;
}

std::vector<std::string> Device::log_messages() {
    auto rows = database::recent_log(steps(*engine_).db(), 10000);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    std::vector<std::string> out;
    if (rows)
        for (const auto& row : *rows) out.push_back(row.message);
    // Relies on the rows arriving newest first.
    std::reverse(out.begin(), out.end());
    return out;
}

DriveView drive_view(const DriveEmulator& emu) {
    DriveView view;
    for (const auto& f : emu.files())
        if (!f.trashed && f.is_folder() && f.name == "Velmora" && !f.parents.empty() &&
            f.parents.front() == emu.root_id())
            view.roots.push_back(f.id);
    // With no app folder or several, the tree stays empty and only `roots` is filled, so callers
    // should check the number of roots to understand an empty tree.
    if (view.roots.size() != 1) return view;
    DriveView one = drive_view(emu, view.roots.front());
    one.roots = view.roots;
    return one;
}

DriveView drive_view(const DriveEmulator& emu, const std::string& root) {
    DriveView view;
    view.roots = {root};
    const auto all = emu.files();
    std::map<std::string, const velmora::testing::EmuFile*> by_id;
    // The map points into `all`, which must stay alive and unchanged while paths are resolved.
    for (const auto& f : all) by_id[f.id] = &f;

    // The path of a live item under the app folder; none when it or an
    // ancestor is trashed, or it lies elsewhere.
    std::function<std::optional<std::string>(const velmora::testing::EmuFile&, int)> path_of =
        [&](const velmora::testing::EmuFile& f, int depth) -> std::optional<std::string> {
        // The depth limit ends the recursion if parents ever form a cycle. For plan.txt inside
        // Work, the first call finds that the parent is not the root, the second returns "Work",
        // and the result is "Work/plan.txt".
        if (f.trashed || f.parents.empty() || depth > 64) return std::nullopt;
        const std::string& parent = f.parents.front();
        if (parent == root) return f.name;
        auto it = by_id.find(parent);
        if (it == by_id.end()) return std::nullopt;
        auto up = path_of(*it->second, depth + 1);
        if (!up) return std::nullopt;
        return *up + "/" + f.name;
    };
    std::set<std::string> dup;
    for (const auto& f : all) {
        if (f.id == root) continue;
        auto p = path_of(f, 0);
        if (!p) continue;
        // A Tree holds one item per path, so a second item overwrites the first in both maps. The
        // set keeps the collision visible and names each path once, however many items share it.
        if (view.tree.count(*p)) dup.insert(*p);
        view.tree[*p] = f.is_folder() ? std::nullopt : std::optional<std::string>(f.content);
        view.ids[*p] = f.id;
    }
    view.duplicates.assign(dup.begin(), dup.end());
    return view;
}

std::string DriveView::id(const std::string& path) const {
    auto it = ids.find(path);
    if (it != ids.end()) return it->second;
    ADD_FAILURE() << path << " is not in Drive:\n" << show(tree);
    return {};
}

std::vector<std::string> drive_writes(const DriveEmulator& emu) {
    std::vector<std::string> out;
    for (const auto& r : emu.requests()) {
        // rfind with position 0 is a prefix test. Requests on other paths are not counted,
        // whatever their method.
        const bool drive = r.path.rfind("/drive/", 0) == 0 || r.path.rfind("/upload/", 0) == 0;
        if (drive && r.method != "GET") out.push_back(r.method + " " + r.path);
    }
    return out;
}

std::vector<std::string> drive_removals(const DriveEmulator& emu) {
    std::vector<std::string> out;
    for (const auto& r : emu.requests()) {
        // Matches this exact compact JSON spelling, without a space after the colon.
        const bool trashes = r.body.find("\"trashed\":true") != std::string::npos;
        if (r.method == "DELETE" || trashes) out.push_back(r.method + " " + r.path + " " + r.body);
    }
    return out;
}

std::string show(const Tree& tree) {
    std::string out;
    for (const auto& [path, bytes] : tree) {
        out += "  " + path;
        // PrintToString quotes and escapes the bytes, so differences in line ends or invisible
        // characters show up in a failure message.
        if (bytes) out += " = " + ::testing::PrintToString(*bytes);
        else out += "/";
        out += "\n";
    }
    return out;
}

std::vector<std::string> conflict_copies(const Tree& tree) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : tree)
        if (bytes && fs::path(path).filename().string().find("_conflict_") != std::string::npos)
            out.push_back(path);
    return out;
}

// A runs first so that B finds the upload. Convergence is not checked here, and the log is cleared
// only after both runs.
DriveView World::share(const Tree& tree) {
    a.write(tree);
    a.sync();
    b.sync();
    DriveView shared = drive_view(emu);
    emu.clear_requests();
    return shared;
}

// Both devices must be quiet in the same round, because work done by B can give A something new to
// do. The quiet round counts towards the four, so at most three may do work.
void World::settle() {
    for (int round = 0; round < 4; ++round) {
        bool quiet = true;
        for (Device* d : {&a, &b}) {
            auto report = d->sync();
            if (report.rounds != 1 || !report.changed.empty()) quiet = false;
        }
        if (quiet) return;
    }
    ADD_FAILURE() << "the devices keep finding work after four rounds";
}

void World::expect_converged() {
    const Tree ta = a.tree();
    const Tree tb = b.tree();
    EXPECT_EQ(ta, tb) << "A:\n" << show(ta) << "B:\n" << show(tb);
    const DriveView drive = drive_view(emu);
    // Checked apart from the tree, since drive_view() gives an empty tree unless there is exactly
    // one root. Duplicates need their own check too, as the tree hides them.
    EXPECT_EQ(drive.roots.size(), 1u) << "app folders in My Drive";
    EXPECT_EQ(drive.tree, ta) << "Drive:\n" << show(drive.tree) << "A:\n" << show(ta);
    EXPECT_TRUE(drive.duplicates.empty()) << ::testing::PrintToString(drive.duplicates);
    EXPECT_EQ(a.pending_ops(), 0u);
    EXPECT_EQ(b.pending_ops(), 0u);
}

void World::converge() {
    settle();
    expect_converged();
    // Limits the final check to the two runs below. It also discards earlier requests, so a test
    // that inspects those must do so before calling converge().
    emu.clear_requests();
    for (Device* d : {&a, &b}) {
        auto report = d->sync();
        EXPECT_EQ(report.rounds, 1u) << d->label << " planned work after convergence";
        EXPECT_TRUE(report.changed.empty()) << ::testing::PrintToString(report.changed);
    }
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
}

}  // namespace velmora::sync::e2e
