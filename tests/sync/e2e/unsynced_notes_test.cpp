// Notes that the sync leaves alone on purpose say so: each one becomes one
// warning in the sync log (shown in the Cloud Sync window), told once and
// not again on later runs, and no run counts it as a failure.
#include <algorithm>

#include "sync/database/sync_log.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

// The "warn" rows of a device's sync log, oldest first.
std::vector<std::string> warnings(Device& d) {
    auto rows = database::recent_log(steps(d.engine()).db(), database::kLogRowsKept);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().full());
    std::vector<std::string> out;
    if (!rows) return out;
    for (auto it = rows->rbegin(); it != rows->rend(); ++it)
        if (it->level == database::LogLevel::Warn) out.push_back(it->message);
    return out;
}

// Three runs in a row that must each succeed with nothing failed (the
// device's sync() checks both).
void sync_three_times(Device& d) {
    for (int run = 0; run < 3; ++run) d.sync();
}

const std::string kOverLimit(std::size_t{1} << 20 | 1, 'x');  // the devices' limit is 1 MiB

struct Case {
    const char* name;
    std::function<void(World&)> make;  // the item, made before the runs
    std::string warning;               // the one warning it gives (English)
};

TEST(UnsyncedNotes, EachIsToldOnceAndNoRunFails) {
    const Case cases[] = {
        {"a name that is not text", [](World& w) { w.a.write("bad\xff name.txt", "bytes"); },
         "bad\xef\xbf\xbd name.txt: the name is not valid text (UTF-8), so it is not synced. Rename it to sync it."},
        {"two names that differ only in letter case",
         [](World& w) {
             w.a.write("Readme.txt", "one");
             w.a.write("README.txt", "two");
         },
         ""},  // which one loses depends on the listing order; checked below
        {"a note over the size limit here", [](World& w) { w.a.write("big.log", kOverLimit); },
         "big.log is larger than the size limit (1 MB); it is not synced."},
        {"a file over the size limit in Drive",
         [](World& w) {
             w.a.sync();  // the app folder exists
             w.emu.add_file("huge.txt", drive_view(w.emu).roots.at(0), kOverLimit);
         },
         "huge.txt in Google Drive is larger than the size limit (1 MB); it is not downloaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.a.write("plain.txt", "synced as usual");
        c.make(w);
        sync_three_times(w.a);
        const auto told = warnings(w.a);
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        if (!c.warning.empty()) {
            EXPECT_EQ(told[0], c.warning);
        } else {
            EXPECT_TRUE(told[0] == "README.txt differs from Readme.txt only in letter case, so README.txt is not "
                                   "synced. Rename one of them to sync both." ||
                        told[0] == "Readme.txt differs from README.txt only in letter case, so Readme.txt is not "
                                   "synced. Rename one of them to sync both.")
                << told[0];
        }
        EXPECT_EQ(drive_view(w.emu).tree.count("plain.txt"), 1u);
        EXPECT_EQ(w.a.pending_ops(), 0u);
    }
}

TEST_F(TwoDevices, AWarningComesBackOnlyAfterItsCauseWentAwayAndReturned) {
    a.write("big.log", kOverLimit);
    a.sync();
    a.sync();
    EXPECT_EQ(warnings(a).size(), 1u);

    // Small enough now: it syncs, and nothing is told.
    a.write("big.log", "small now");
    a.sync();
    EXPECT_EQ(warnings(a).size(), 1u);
    b.sync();
    EXPECT_EQ(b.read("big.log"), "small now");

    // Over the limit again: told again, once.
    a.write("big.log", kOverLimit);
    a.sync();
    a.sync();
    EXPECT_EQ(warnings(a).size(), 2u) << ::testing::PrintToString(warnings(a));
    // The Drive copy keeps the last bytes that fit, and B keeps them too.
    b.sync();
    EXPECT_EQ(b.read("big.log"), "small now");
    EXPECT_EQ(drive_view(emu).tree.at("big.log"), "small now");
}

TEST_F(TwoDevices, ANoteGrownOverTheLimitInDriveIsLeftAsItIsHere) {
    a.write("log.txt", "short");
    a.sync();
    b.sync();
    const std::string id = drive_view(emu).id("log.txt");
    emu.set_content(id, kOverLimit);
    for (int run = 0; run < 3; ++run) b.sync();
    EXPECT_EQ(b.read("log.txt"), "short");
    EXPECT_TRUE(b.trashed().empty());
    EXPECT_TRUE(conflict_copies(b.tree()).empty()) << show(b.tree());
    EXPECT_EQ(emu.file(id)->content, kOverLimit);
    EXPECT_EQ(warnings(b), std::vector<std::string>{
                               "log.txt in Google Drive is larger than the size limit (1 MB); it is not downloaded."});
}

}  // namespace
}  // namespace velmora::sync::e2e
