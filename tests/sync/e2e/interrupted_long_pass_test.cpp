// A first upload long enough that sync.db's log outgrows the size at which
// SQLite would checkpoint on its own, ended abruptly just after a late
// pending row committed: the log then holds the whole pass, unchecked,
// and the next start on the same files replays it, losing no note and
// sending none twice.
#include <chrono>
#include <filesystem>
#include <string>

#include "support/crash.hpp"
#include "sync/database/checkpoints.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

// Enough notes, each one commit of a dozen or so pages, to pass SQLite's
// own checkpoint size several times over.
constexpr unsigned kNotes = 240;

// Bytes of a log that holds `frames` pages of 4 KB.
std::uintmax_t log_bytes(unsigned frames) { return 32u + frames * (24u + 4096u); }

TEST(InterruptedLongPass, EndedPastSQLitesOwnCheckpointSizeLosesAndRepeatsNothing) {
    World w;
    w.emu.set_require_auth(false);  // the child's tokens are issued in its own copy of the emulator
    Tree notes;
    for (unsigned i = 0; i < kNotes; ++i) notes["note-" + std::to_string(i) + ".txt"] = "text " + std::to_string(i);
    w.a.write(notes);
    const std::size_t before = w.emu.files().size();

    // Pending row and result alternate: this is the last note's pending row.
    const unsigned last_pending = 2 * kNotes - 1;
    ASSERT_TRUE(test::crashed_at_bookkeeping_step(last_pending, [&w] {
        Device again(w.tmp.path(), w.a.label, w.emu);
        // Each result commits before the next request, as it does when
        // Drive answers slowly: a commit per note.
        again.engine().set_held_results_limit(std::chrono::steady_clock::duration::zero());
        (void)again.try_sync();
    }));
    std::error_code ec;
    const auto log_size = std::filesystem::file_size(w.a.db_path.string() + "-wal", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_GT(log_size, log_bytes(database::kCheckpointPages + 200)) << "the log held the pass unchecked";

    w.a.restart();
    w.converge();
    EXPECT_EQ(w.a.tree(), notes) << show(w.a.tree());
    EXPECT_EQ(drive_view(w.emu).tree, notes) << show(drive_view(w.emu).tree);
    EXPECT_EQ(w.emu.files().size(), before + kNotes + 1) << "one item per note, and the app folder";
}

}  // namespace
}  // namespace velmora::sync::e2e
