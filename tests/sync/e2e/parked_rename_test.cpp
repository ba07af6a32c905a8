// A note or folder half-way through a case-only rename waits in a parking
// folder beside it. Neither a run that meets it there nor one that saw it
// missing just before the rename landed may take it for deleted: the
// rename arrives on the other device as a rename of the same Drive item.
#include "notes/storage.hpp"
#include "support/crash.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kBefore = {{"plan.txt", "the plan"}, {"work", std::nullopt}, {"work/a.txt", "A"},
                      {"keep.txt", "keep"}};

Tree renamed(const std::string& from, const std::string& to) {
    Tree out;
    for (const auto& [path, bytes] : kBefore) {
        if (path == from || path.rfind(from + "/", 0) == 0) out[to + path.substr(from.size())] = bytes;
        else out[path] = bytes;
    }
    return out;
}

void expect_nothing_trashed(World& w) {
    for (const auto& f : w.emu.files()) EXPECT_FALSE(f.trashed) << f.name << " was trashed in Drive";
    EXPECT_TRUE(w.a.trashed().empty()) << "A's app trash";
    EXPECT_TRUE(w.b.trashed().empty()) << "B's app trash";
    for (const auto& req : drive_writes(w.emu)) EXPECT_EQ(req.rfind("POST", 0), std::string::npos) << req;
}

struct Rename {
    const char* what;
    const char* item;
    const char* new_name;
};
const Rename kRenames[] = {{"a note", "plan.txt", "Plan.txt"}, {"a folder", "work", "Work"}};

// Both devices and Drive hold the renamed tree, the item is the same Drive
// item as `before` held, and nothing was trashed anywhere.
void expect_renamed_everywhere(World& w, const Rename& c, const DriveView& before) {
    const Tree after = renamed(c.item, c.new_name);
    EXPECT_EQ(w.a.tree(), after) << show(w.a.tree());
    EXPECT_EQ(w.b.tree(), after) << show(w.b.tree());
    const DriveView drive = drive_view(w.emu);
    EXPECT_EQ(drive.tree, after) << show(drive.tree);
    EXPECT_EQ(drive.id(c.new_name), before.id(c.item)) << "the same Drive item, renamed";
    expect_nothing_trashed(w);
}

// The app died between the two steps of the rename; the sync's first run
// of the next start comes before the start-up has put the item in place.
TEST(ParkedRename, ARunBeforeTheStartUpFinishesTheRenameLeavesTheItemAlone) {
    for (const auto& c : kRenames) {
        SCOPED_TRACE(c.what);
        World w;
        w.a.write(kBefore);
        w.a.sync();
        w.b.sync();
        w.expect_converged();
        const DriveView before = drive_view(w.emu);
        w.emu.clear_requests();

        ASSERT_TRUE(test::crashed_while_parked([&] { w.a.rename(c.item, c.new_name); }));
        ASSERT_FALSE(w.a.exists(c.item));
        ASSERT_FALSE(w.a.exists(c.new_name));
        w.a.restart();
        const SyncReport early = w.a.sync();
        EXPECT_EQ(early.deleted_remote, 0u);
        EXPECT_EQ(early.rounds, 1u) << "nothing to do while the item is parked";
        EXPECT_EQ(drive_view(w.emu).tree, kBefore) << show(drive_view(w.emu).tree);

        notes::storage::cleanup_temp_files(w.a.notes);
        w.a.restart();
        w.converge();

        expect_renamed_everywhere(w, c, before);
    }
}

// The run scanned while the item was away; by the time it would trash the
// Drive item, the rename has landed. The deletion looks again, under the
// note store's lock, and leaves the item alone.
TEST(ParkedRename, ADeletionLooksAgainBeforeItTrashesAnything) {
    for (const auto& c : kRenames) {
        SCOPED_TRACE(c.what);
        World w;
        const DriveView before = w.share(kBefore);

        const fs::path away = w.tmp.path() / "in-flight";
        fs::rename(w.a.notes / c.item, away);
        bool landed = false;
        w.a.engine().set_action_runner([&](engine::SyncEngine& e, const std::string& root,
                                           const planner::Action& action, SyncReport& report) {
            if (!landed && (action.kind == planner::ActionKind::TrashRemote ||
                            action.kind == planner::ActionKind::MoveRemote)) {
                fs::rename(away, w.a.notes / c.new_name);
                landed = true;
            }
            return steps(e).apply_action(root, action, report);
        });
        const SyncReport run = w.a.sync();
        EXPECT_TRUE(landed);
        EXPECT_EQ(run.deleted_remote, 0u);
        w.a.restart();
        w.converge();

        expect_renamed_everywhere(w, c, before);
    }
}

}  // namespace
}  // namespace velmora::sync::e2e
