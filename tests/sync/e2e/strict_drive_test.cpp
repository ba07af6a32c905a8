// What real Drive refuses and a kind stand-in would let pass: long device
// labels, notes that contain a multipart boundary, and notes the per-file
// scope no longer shows because they were moved in Drive's web page.
#include <algorithm>
#include <regex>
#include <set>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

TEST(StrictDrive, ALongDeviceLabelIsCutAtACharacterForDriveAndKeptLocally) {
    test::TempDir tmp;
    DriveEmulator emu;
    // 100 + 5 * 3 bytes: over the 114 that "velmDevice" leaves, the cut
    // falls after the fourth three-byte character.
    const std::string label = std::string(100, 'x') + "筆記本電腦";
    const std::string sent = std::string(100, 'x') + "筆記本電";
    Device a{tmp.path(), label, emu};
    Device b{tmp.path(), "Laptop B", emu};

    a.write("a.txt", "created on A");
    a.sync();
    const DriveView drive = drive_view(emu);
    auto created = emu.file(drive.id("a.txt"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->content, "created on A");
    EXPECT_EQ(created->app_properties["velmDevice"], sent);

    a.write("a.txt", "edited on A");
    a.sync();
    auto edited = emu.file(drive.id("a.txt"));
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->content, "edited on A");
    EXPECT_EQ(edited->app_properties["velmDevice"], sent);
    EXPECT_EQ(steps(a.engine()).settings().device_label, label);

    b.sync();
    EXPECT_EQ(b.read("a.txt"), "edited on A");
}

// A note holding the multipart delimiters themselves, with the fixed
// boundary the uploads once used.
const std::string kDelimiterNote =
    "before\r\n--rxto_rrzcislk_9w4k2h1i1f\r\nContent-Type: text/plain\r\n\r\nfake part\r\n"
    "--rxto_rrzcislk_9w4k2h1i1f--\r\nafter\n";

TEST_F(TwoDevices, ANoteHoldingAMultipartDelimiterTravelsWhole) {
    a.write("mail.txt", kDelimiterNote);
    a.sync();
    EXPECT_EQ(drive_view(emu).tree, (Tree{{"mail.txt", kDelimiterNote}}));
    b.sync();
    EXPECT_EQ(b.read("mail.txt"), kDelimiterNote);

    b.write("mail.txt", kDelimiterNote + "--rxto_rrzcislk_9w4k2h1i1f\r\n");
    b.sync();
    a.sync();
    EXPECT_EQ(a.read("mail.txt"), kDelimiterNote + "--rxto_rrzcislk_9w4k2h1i1f\r\n");
    converge();
}

TEST_F(TwoDevices, EveryUploadHasABoundaryOfItsOwnThatItsBodyHoldsOnlyAsDelimiters) {
    a.write({{"one.txt", "1"}, {"two.txt", "2"}});
    a.sync();
    a.write("one.txt", "1 again");
    a.sync();
    const std::regex header("multipart/related; boundary=([A-Za-z0-9_'()+,./:=?-]{1,70})");
    std::set<std::string> boundaries;
    std::size_t uploads = 0;
    for (const auto& req : emu.requests()) {
        if (req.path.rfind("/upload/", 0) != 0) continue;
        ++uploads;
        std::smatch m;
        const std::string type = req.header("Content-Type");
        ASSERT_TRUE(std::regex_match(type, m, header)) << type;
        const std::string boundary = m[1];
        boundaries.insert(boundary);
        std::size_t seen = 0;
        for (auto at = req.body.find(boundary); at != std::string::npos; at = req.body.find(boundary, at + 1)) ++seen;
        EXPECT_EQ(seen, 3u) << "opening, middle and closing delimiter only";
    }
    EXPECT_EQ(uploads, 3u);
    EXPECT_EQ(boundaries.size(), uploads);
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
}

TEST_F(TwoDevices, ANoteMovedInDriveIntoAFolderOutOfSightIsKeptAndLeftAlone) {
    const Tree start = {{"keep.txt", "kept on both\n"}, {"Work", std::nullopt}, {"Work/plan.txt", "plan\n"},
                        {"other.txt", "other\n"}};
    a.write(start);
    a.sync();
    b.sync();
    expect_converged();
    const DriveView before = drive_view(emu);

    // The user moves two notes in Drive's web page into a folder made there.
    const std::string outside = emu.add_folder_outside_app("Made on the web", "root");
    emu.move(before.id("keep.txt"), outside);
    emu.move(before.id("Work/plan.txt"), outside);

    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->label);
        const SyncReport first = d->sync();
        EXPECT_EQ(first.deleted_local, 0u);
        EXPECT_EQ(first.deleted_remote, 0u);
        EXPECT_EQ(d->tree(), start) << show(d->tree());
        EXPECT_TRUE(d->trashed().empty());
        // Nothing asked Drive to change.
        EXPECT_EQ(d->sync().uploaded, 0u);
        EXPECT_EQ(count_containing(d->log_messages(), "folder Velmora cannot see"), 2u)
            << "one warning per note, not one per run";
        d->restart();
        d->sync();
        EXPECT_EQ(count_containing(d->log_messages(), "folder Velmora cannot see"), 2u) << "nor one per start";
    }
    // A full listing (the change position lost) does not take them for deleted either.
    emu.expire_page_tokens();
    const SyncReport listed = a.sync();
    EXPECT_EQ(listed.deleted_local, 0u);
    EXPECT_EQ(a.tree(), start) << show(a.tree());

    for (const char* path : {"keep.txt", "Work/plan.txt"}) {
        auto file = emu.file(before.id(path));
        ASSERT_TRUE(file) << path;
        EXPECT_FALSE(file->trashed) << path;
        EXPECT_EQ(file->parents, std::vector<std::string>{outside}) << path;
    }
    const Tree in_drive = {{"Work", std::nullopt}, {"other.txt", "other\n"}};
    EXPECT_EQ(drive_view(emu).tree, in_drive) << show(drive_view(emu).tree);
}

}  // namespace
}  // namespace velmora::sync::e2e
