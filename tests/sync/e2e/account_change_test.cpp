// A device whose stored mapping belongs to another Google account than the
// one now signed in.
#include "sync/database/meta.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

TEST(AccountChange, ARunThatFindsNoAppFolderInTheAccountStartsOverAndMergesBothSides) {
    test::TempDir tmp;
    DriveEmulator first;
    DriveEmulator second;
    Device a{tmp.path(), "Desk A", first};
    a.write({{"a.txt", "from A"}, {"Work", std::nullopt}, {"Work/b.txt", "b"}});
    a.sync();
    const std::string old_root = drive_view(first).roots.at(0);

    // The other account: its own app folder with a note, and a change feed
    // long enough that the stored change position is a valid one there.
    const std::string theirs_root = second.add_folder("Velmora", "root", {{"velmRoot", "1"}});
    second.add_file("theirs.txt", theirs_root, "theirs", {{"velmUid", "u-theirs"}});
    while (std::stoll(second.current_page_token()) <= std::stoll(first.current_page_token()) + 1)
        second.add_file("elsewhere.txt", "root", "not a note");

    a.sign_in_to(second);
    a.sync();

    const Tree merged = {{"a.txt", "from A"}, {"Work", std::nullopt}, {"Work/b.txt", "b"}, {"theirs.txt", "theirs"}};
    EXPECT_EQ(a.tree(), merged) << show(a.tree());
    const DriveView drive = drive_view(second);
    EXPECT_EQ(drive.roots, std::vector<std::string>{theirs_root});
    EXPECT_EQ(drive.tree, merged) << show(drive.tree);
    EXPECT_TRUE(a.conflicts().empty());
    EXPECT_TRUE(a.trashed().empty());
    for (const auto& e : a.entries()) EXPECT_TRUE(second.file(e.remote_id)) << e.local_path.str();
    auto root = database::get_meta(steps(a.engine()).db(), database::kMetaRootFolderId);
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, theirs_root);
    EXPECT_NE(theirs_root, old_root);

    // Settled: nothing more to do, nothing sent to the first account.
    first.clear_requests();
    const SyncReport again = a.sync();
    EXPECT_EQ(again.uploaded + again.downloaded + again.moved + again.deleted_local + again.deleted_remote, 0u);
    EXPECT_TRUE(first.requests().empty());
}

}  // namespace
}  // namespace velmora::sync::e2e
