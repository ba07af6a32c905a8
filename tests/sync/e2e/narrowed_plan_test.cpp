// A pass planned over the places that changed alone plans what a pass over
// the whole notes folder plans: for each change below, made on device A
// after its runs settled, both plans are made over their own copy of A's
// sync.db and the same scan, and must match action for action. And watched
// runs that plan so carry every kind of local change to B and Drive.
#include <sqlite3.h>

#include <functional>
#include <sstream>
#include <vector>

#include "support/drive_emulator/emulator_tokens.hpp"
#include "sync/database.hpp"
#include "sync/e2e/watched_devices.hpp"
#include "sync/google_drive/http_client.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kStart = {
    {"keep.txt", "kept"},  {"Box", std::nullopt},   {"Box/a.txt", "alpha"},     {"Box/b.txt", "beta"},
    {"Other", std::nullopt}, {"Other/c.txt", "gamma"}, {"Other/Deep", std::nullopt}, {"Other/Deep/d.txt", "delta"},
};

std::string text_of(const planner::Plan& plan) {
    std::ostringstream out;
    for (const auto& a : plan.actions)
        out << planner::name(a.kind) << ' ' << a.path.str() << " uid=" << a.uid.value_or("-")
            << " drive=" << a.remote_id.value_or("-") << (a.is_folder ? " folder" : "")
            << (a.conflict ? " conflict=" + std::string(planner::as_str(*a.conflict)) : "") << '\n';
    for (const auto& n : plan.notices) out << "notice " << n.path << ' ' << n.detail << '\n';
    out << "deletions " << plan.local_deletions << '/' << plan.remote_deletions;
    // The count of file entries weighs deletions; a narrowed pass counts
    // them only then.
    if (plan.local_deletions + plan.remote_deletions > 0) out << " files " << plan.file_entries;
    return out.str();
}

struct NarrowedWorld : World {
    // One change on A (after A and B share kStart), the places the watcher
    // would name, and whether a plan over them alone is expected.
    struct Case {
        const char* name;
        std::function<void(NarrowedWorld&)> change;
        std::vector<std::string> items;
        std::vector<std::string> folders;
        bool narrowed = true;
    };

    // An engine over a copy of A's sync.db, planning A's notes folder.
    std::unique_ptr<engine::SyncEngine> copy_of_a(const std::string& name) {
        const fs::path copy = tmp.path() / name;
        const std::string sql = "VACUUM INTO '" + copy.string() + "'";
        EXPECT_EQ(sqlite3_exec(engine::steps(a.engine()).db().handle(), sql.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
        auto conn = database::open(copy);
        EXPECT_TRUE(conn.ok());
        google_drive::client::DriveClient drive(
            std::make_shared<google_drive::HttpClient>(google_drive::HttpClient::Options{}), emu.base_url(),
            std::make_shared<velmora::testing::EmulatorTokens>(emu), google_drive::client::RetryPolicy{});
        return std::make_unique<engine::SyncEngine>(engine::steps(a.engine()).settings(), std::move(*conn),
                                                    std::move(drive), std::make_shared<std::mutex>());
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        share(kStart);
        a.sync();  // A settled: its next plan would be empty
        c.change(*this);
        // A's mirror takes in what Drive holds now, as a run's refresh does.
        auto root = engine::steps(a.engine()).ensure_root();
        ASSERT_TRUE(root.ok());
        ASSERT_TRUE(engine::steps(a.engine()).refresh_remote(*root).ok());

        auto whole_engine = copy_of_a("whole.db");
        auto narrow_engine = copy_of_a("narrow.db");
        auto scan = local_scan::scan(a.notes, {}, engine::steps(a.engine()).settings().max_file_bytes);
        ASSERT_TRUE(scan.ok());
        auto whole = engine::steps(*whole_engine).plan_from(*root, *scan);
        ASSERT_TRUE(whole.ok());
        const notes::ChangeFeed::Changes changed{false, c.folders, c.items};
        auto narrow = engine::steps(*narrow_engine).plan_narrowed(*root, *scan, changed);
        ASSERT_TRUE(narrow.ok());
        EXPECT_FALSE(whole->first.actions.empty()) << "the change is planned for";
        ASSERT_EQ(narrow->has_value(), c.narrowed);
        if (!*narrow) return;
        EXPECT_EQ(text_of(**narrow), text_of(whole->first));
        // Both wrote the same moves found outside the program.
        auto entries_of = [](engine::SyncEngine& e) {
            auto all = database::all_entries(engine::steps(e).db());
            std::vector<std::string> out;
            for (const auto& entry : *all) out.push_back(entry.uid + " " + entry.local_path.str());
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(entries_of(*narrow_engine), entries_of(*whole_engine));
    }
};

TEST(NarrowedPlan, MatchesTheWholePlanForEachKindOfChange) {
    const std::vector<NarrowedWorld::Case> cases = {
        {"an edit", [](NarrowedWorld& w) { w.a.write("Box/a.txt", "alpha 2"); }, {"Box/a.txt"}, {"Box"}},
        {"a new note", [](NarrowedWorld& w) { w.a.write("Box/new.txt", "new"); }, {"Box/new.txt"}, {"Box"}},
        {"a new note at the top", [](NarrowedWorld& w) { w.a.write("top.txt", "top"); }, {"top.txt"}, {""}},
        {"a new note deep down", [](NarrowedWorld& w) { w.a.write("Other/Deep/e.txt", "e"); },
         {"Other/Deep/e.txt"}, {"Other/Deep"}},
        {"a deletion", [](NarrowedWorld& w) { fs::remove(w.a.notes / "Box" / "b.txt"); }, {"Box/b.txt"}, {"Box"}},
        {"a rename within a folder", [](NarrowedWorld& w) { w.a.rename_outside("Box/a.txt", "Box/z.txt"); },
         {"Box/a.txt", "Box/z.txt"}, {"Box"}},
        {"a move between folders", [](NarrowedWorld& w) { w.a.rename_outside("Box/a.txt", "Other/Deep/a.txt"); },
         {"Box/a.txt", "Other/Deep/a.txt"}, {"Box", "Other/Deep"}},
        {"a case-only rename", [](NarrowedWorld& w) { w.a.rename_outside("Box/b.txt", "Box/B.txt"); },
         {"Box/B.txt", "Box/b.txt"}, {"Box"}},
        {"a new note where Drive has a new one",
         [](NarrowedWorld& w) {
             w.b.write("Box/clash.txt", "from B");
             w.b.sync();
             w.a.write("Box/clash.txt", "from A");
         },
         {"Box/clash.txt"}, {"Box"}},
        {"a new note named like Drive's new one in another case",
         [](NarrowedWorld& w) {
             w.b.write("Box/Twin.txt", "from B");
             w.b.sync();
             w.a.write("Box/twin.txt", "from A");
         },
         {"Box/twin.txt"}, {"Box"}},
        {"an edit of a note trashed in Drive",
         [](NarrowedWorld& w) {
             fs::remove(w.b.notes / "Other" / "c.txt");
             w.b.sync();
             w.a.write("Other/c.txt", "gamma 2");
         },
         {"Other/c.txt"}, {"Other"}},
        {"a new note beside a note trashed in Drive",
         [](NarrowedWorld& w) {
             fs::remove(w.b.notes / "Other" / "c.txt");
             w.b.sync();
             w.a.sync();
             w.a.write("Other/c2.txt", "next to a trashed one");
         },
         {"Other/c2.txt"}, {"Other"}},
        {"an edit of a note moved in Drive",
         [](NarrowedWorld& w) {
             w.b.move_into("Box/a.txt", "Other/Deep");
             w.b.sync();
             w.a.write("Box/a.txt", "alpha 2");
         },
         {"Box/a.txt"}, {"Box"}},
        {"a new folder", [](NarrowedWorld& w) { w.a.mkdir("Fresh"); }, {"Fresh"}, {""}, false},
        {"a deleted folder", [](NarrowedWorld& w) { fs::remove_all(w.a.notes / "Other" / "Deep"); }, {"Other/Deep"},
         {"Other"}, false},
        {"a folder renamed", [](NarrowedWorld& w) { w.a.rename_outside("Box", "Crate"); }, {"Box", "Crate"}, {""},
         false},
    };
    for (const NarrowedWorld::Case& c : cases) {
        // Each case from its own world.
        NarrowedWorld fresh;
        fresh.check(c);
    }
}

struct NarrowedRuns : WatchedDevices {
    std::uint64_t narrowed_a() { return engine::steps(a.engine()).narrowed_plans(); }
};

// Each change made on watched A after its runs settled: A's run plans over
// what changed alone, and A, B and Drive end holding the same notes.
TEST_F(NarrowedRuns, CarryEachLocalChangeEverywhere) {
    struct Step {
        const char* name;
        std::function<void(NarrowedRuns&)> change;
        std::function<void(Tree&)> expect;
    };
    const std::vector<Step> steps = {
        {"an edit", [](NarrowedRuns& w) { w.a.write("Box/a.txt", "alpha 2"); },
         [](Tree& t) { t["Box/a.txt"] = "alpha 2"; }},
        {"a new note", [](NarrowedRuns& w) { w.a.write("Other/Deep/new.txt", "new"); },
         [](Tree& t) { t["Other/Deep/new.txt"] = "new"; }},
        {"a deletion", [](NarrowedRuns& w) { fs::remove(w.a.notes / "Box" / "b.txt"); },
         [](Tree& t) { t.erase("Box/b.txt"); }},
        {"a move between folders", [](NarrowedRuns& w) { w.a.rename_outside("Other/c.txt", "Box/c.txt"); },
         [](Tree& t) {
             t.erase("Other/c.txt");
             t["Box/c.txt"] = "gamma";
         }},
        {"a rename and an edit at once",
         [](NarrowedRuns& w) {
             w.a.rename_outside("keep.txt", "kept.txt");
             w.a.write("Box/a.txt", "alpha 3");
         },
         [](Tree& t) {
             t.erase("keep.txt");
             t["kept.txt"] = "kept";
             t["Box/a.txt"] = "alpha 3";
         }},
    };
    share(kStart);
    watch_a();
    a.sync();
    a.sync();  // settled
    Tree want = kStart;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*this);
        const std::uint64_t before = narrowed_a();
        a.sync();
        EXPECT_EQ(narrowed_a(), before + 1) << "planned over what changed alone";
        b.sync();
        step.expect(want);
        expect_everywhere(want);
        a.sync();  // settles again
    }
    converge();
}

// A change of a folder is planned over everything.
TEST_F(NarrowedRuns, FolderChangesArePlannedWhole) {
    share(kStart);
    watch_a();
    a.sync();
    a.sync();
    a.rename_outside("Other/Deep", "Other/Deeper");
    const std::uint64_t before = narrowed_a();
    a.sync();
    EXPECT_EQ(narrowed_a(), before);
    b.sync();
    Tree want = kStart;
    want.erase("Other/Deep");
    want.erase("Other/Deep/d.txt");
    want["Other/Deeper"] = std::nullopt;
    want["Other/Deeper/d.txt"] = "delta";
    expect_everywhere(want);
}

// Changes made while the watcher was down are planned over everything,
// and each of them is carried.
TEST_F(NarrowedRuns, ChangesWhileTheWatcherWasDownArePlannedWhole) {
    share(kStart);
    watch_a();
    a.sync();
    a.sync();
    watcher.reset();
    a.write("Box/a.txt", "alpha unwatched");
    a.write("Other/new.txt", "new unwatched");
    fs::remove(a.notes / "Box" / "b.txt");
    a.rename_outside("Other/c.txt", "Box/c.txt");
    watch_a();
    const std::uint64_t before = narrowed_a();
    a.sync();
    EXPECT_EQ(narrowed_a(), before);
    b.sync();
    Tree want = kStart;
    want["Box/a.txt"] = "alpha unwatched";
    want["Other/new.txt"] = "new unwatched";
    want.erase("Box/b.txt");
    want.erase("Other/c.txt");
    want["Box/c.txt"] = "gamma";
    expect_everywhere(want);
}

}  // namespace
}  // namespace velmora::sync::e2e
