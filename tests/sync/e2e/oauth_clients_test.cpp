// Under the per-file scope Drive shows an OAuth client only what that
// client made: a device signed in with another client ID cannot see the
// first device's app folder, makes its own, and touches nothing of the
// first device's.
#include <set>

#include "sync/database/meta.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

constexpr const char* kOtherClient = "other-client.apps.googleusercontent.com";

// What a device could change about an item.
struct ItemState {
    std::string name;
    std::vector<std::string> parents;
    bool trashed;
    std::string content;
    std::int64_t version;
    std::map<std::string, std::string> app_properties;
    bool operator==(const ItemState&) const = default;
};

std::map<std::string, ItemState> items_of(const DriveEmulator& emu) {
    std::map<std::string, ItemState> out;
    for (const auto& f : emu.files())
        out[f.id] = {f.name, f.parents, f.trashed, f.content, f.version, f.app_properties};
    return out;
}

TEST(OAuthClients, ADeviceOnAnotherClientMakesItsOwnAppFolderAndLeavesTheFirstOnesAlone) {
    test::TempDir tmp;
    DriveEmulator emu;
    Device a{tmp.path(), "Desk A", emu};
    const Tree a_notes = {{"a.txt", "from A"}, {"Work", std::nullopt}, {"Work/w.txt", "work"}};
    a.write(a_notes);
    a.sync();
    const DriveView before = drive_view(emu);
    ASSERT_EQ(before.roots.size(), 1u);
    const std::string a_root = before.roots.front();
    ASSERT_EQ(before.tree, a_notes);
    const auto a_items = items_of(emu);

    Device b{tmp.path(), "Laptop B", emu, kOtherClient};
    const Tree b_notes = {{"b.txt", "from B"}, {"Work", std::nullopt}, {"Work/w.txt", "B's own work"}};
    b.write(b_notes);
    emu.clear_requests();
    b.sync();
    const auto b_requests = emu.requests();

    // B saw nothing of A's: its notes are its own, in an app folder of its own.
    EXPECT_EQ(b.tree(), b_notes) << show(b.tree());
    auto b_root = database::get_meta(steps(b.engine()).db(), database::kMetaRootFolderId);
    ASSERT_TRUE(b_root && *b_root);
    EXPECT_NE(**b_root, a_root);
    EXPECT_EQ(drive_view(emu, **b_root).tree, b_notes);
    EXPECT_EQ(drive_view(emu).roots.size(), 2u) << "two \"Velmora\" folders in My Drive";

    // Nothing of A's was touched, read or named by B.
    EXPECT_EQ(a.tree(), a_notes);
    EXPECT_EQ(drive_view(emu, a_root).tree, a_notes);
    const auto after = items_of(emu);
    for (const auto& [id, state] : a_items) {
        ASSERT_TRUE(after.count(id)) << id;
        EXPECT_EQ(after.at(id), state) << id;
    }
    ASSERT_FALSE(b_requests.empty());
    for (const auto& r : b_requests) {
        for (const auto& [id, state] : a_items) {
            const bool named = r.path.find(id) != std::string::npos || r.raw_query.find(id) != std::string::npos ||
                               r.body.find(id) != std::string::npos;
            EXPECT_FALSE(named) << r.method << " " << r.path << " names A's " << state.name;
        }
    }
    EXPECT_FALSE(drive_writes(emu).empty()) << "B made its own folder and notes";

    // A goes on as before: it sees nothing of B's either.
    emu.clear_requests();
    const SyncReport again = a.sync();
    EXPECT_EQ(again.uploaded + again.downloaded + again.moved + again.deleted_local + again.deleted_remote, 0u);
    EXPECT_EQ(a.tree(), a_notes);
    EXPECT_TRUE(drive_writes(emu).empty());
    EXPECT_EQ(drive_view(emu, **b_root).tree, b_notes);
}

}  // namespace
}  // namespace velmora::sync::e2e
