// Whole syncs between two devices through one Drive: what one device does
// to its notes reaches the other, and no note is ever lost on the way.
#include <cctype>
#include <ostream>
#include <regex>
#include <set>

#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const std::string kBinary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0\x01", 20);

// A tree with what tends to break a sync: nesting, names outside ASCII,
// an empty note, bytes that are not text, an empty folder.
const Tree kRichTree = {
    {"a.txt", "alpha\n"},
    {"Work", std::nullopt},
    {"Work/plan.txt", "the plan\nline 2\n"},
    {"Work/Deep", std::nullopt},
    {"Work/Deep/Deeper", std::nullopt},
    {"Work/Deep/Deeper/x.md", "# deep\n"},
    {"筆記", std::nullopt},
    {"筆記/日記 2026.txt", "今天很好。\n"},
    {"Ünïcødé", std::nullopt},
    {"Ünïcødé/naïve café.txt", "crème brûlée"},
    {"empty.txt", ""},
    {"image.png", kBinary},
    {"Empty folder", std::nullopt},
};

TEST_F(TwoDevices, FirstSyncCarriesATreeToTheOtherDeviceUnchanged) {
    a.write(kRichTree);
    const SyncReport up = a.sync();
    EXPECT_EQ(up.uploaded, 7u);

    const DriveView drive = drive_view(emu);
    ASSERT_EQ(drive.roots.size(), 1u);
    EXPECT_EQ(drive.tree, kRichTree) << show(drive.tree);
    for (const char* path : {"a.txt", "image.png", "筆記/日記 2026.txt"}) {
        auto file = emu.file(drive.id(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->app_properties["velmDevice"], "Desk A") << path;
    }
    for (auto [path, mime] : {std::pair{"image.png", "application/octet-stream"}, {"a.txt", "text/plain"}}) {
        auto file = emu.file(drive.id(path));
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->mime_type, mime) << path;
    }

    const SyncReport down = b.sync();
    EXPECT_EQ(down.downloaded, 7u);
    EXPECT_EQ(b.tree(), kRichTree) << show(b.tree());
    converge();
}

// Both devices hold `tree`, linked through Drive.
void start_with(World& w, const Tree& tree) {
    w.a.write(tree);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
}

TEST_F(TwoDevices, EditsOnEitherSideReachTheOtherAsUpdatesOfTheSameDriveFile) {
    start_with(*this, kRichTree);
    struct Step {
        bool on_a;
        const char* path;
        std::string bytes;
    };
    const Step steps[] = {
        {true, "a.txt", "alpha edited on A\n"},
        {false, "Work/plan.txt", "plan v2 from B\nwith a second line\n"},
        {true, "empty.txt", "no longer empty"},
        {false, "a.txt", ""},
        {true, "image.png", kBinary + std::string("\0tail", 5)},
        {false, "筆記/日記 2026.txt", "明天也很好。\n"},
        {false, "Work/Deep/Deeper/x.md", "# deeper still\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        Device& from = step.on_a ? a : b;
        Device& to = other(from);
        const std::string id = drive_view(emu).id(step.path);
        from.write(step.path, step.bytes);
        EXPECT_EQ(from.sync().uploaded, 1u);
        EXPECT_EQ(to.sync().downloaded, 1u);
        EXPECT_EQ(to.read(step.path), step.bytes);
        EXPECT_EQ(drive_view(emu).id(step.path), id) << "the note got a new Drive file";
        converge();
    }
    EXPECT_TRUE(a.conflicts().empty());
    EXPECT_TRUE(b.conflicts().empty());
}

TEST_F(TwoDevices, EditsOnBothSidesKeepBothVersionsEverywhere) {
    start_with(*this, {{"Work", std::nullopt}, {"Work/plan.txt", "base\n"}});
    // B wrote the Drive revision before the one that clashes.
    b.write("Work/plan.txt", "base, revised on B\n");
    b.sync();
    a.sync();
    a.write("Work/plan.txt", "written on A\n");
    b.write("Work/plan.txt", "written on B, longer\n");
    a.sync();
    const SyncReport second = b.sync();
    EXPECT_EQ(second.conflicts, 1u);

    // The device that syncs second keeps its own text in the note and the
    // other device's text in a copy named after that device.
    const Tree tb = b.tree();
    const auto copies = conflict_copies(tb);
    ASSERT_EQ(copies.size(), 1u) << show(tb);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(Work/plan_conflict_Desk-A_\d{8}_\d{6}\.txt)")))
        << copies[0];
    EXPECT_EQ(tb.at(copies[0]), "written on A\n");
    EXPECT_EQ(tb.at("Work/plan.txt"), "written on B, longer\n");
    const auto rows = b.conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "edit_edit");
    EXPECT_EQ(rows[0].path, "Work/plan.txt");
    EXPECT_EQ(rows[0].copy_path, copies[0]);
    EXPECT_EQ(rows[0].device, "Desk A");

    converge();
    EXPECT_EQ(a.read("Work/plan.txt"), "written on B, longer\n");
    EXPECT_EQ(a.read(copies[0]), "written on A\n");
    // The copy reached A with its pairing: A lists it against the same note.
    const auto a_rows = a.conflicts();
    ASSERT_EQ(a_rows.size(), 1u);
    EXPECT_EQ(a_rows[0].path, "Work/plan.txt");
    EXPECT_EQ(a_rows[0].copy_path, copies[0]);
    EXPECT_EQ(a_rows[0].device, "Laptop B");
}

TEST_F(TwoDevices, EditsOnBothSidesOfANoteWhoseFolderOneSideRenamed) {
    start_with(*this, {{"F", std::nullopt}, {"F/n.txt", "base"}});
    a.write("F/n.txt", "edited on A");
    b.write("F/n.txt", "edited on B");
    b.rename("F", "G");
    a.sync();
    EXPECT_EQ(b.sync().conflicts, 1u);
    converge();
    const Tree t = a.tree();
    EXPECT_EQ(t.at("G/n.txt"), "edited on B") << show(t);
    const auto copies = conflict_copies(t);
    ASSERT_EQ(copies.size(), 1u) << show(t);
    EXPECT_TRUE(std::regex_match(copies[0], std::regex(R"(G/n_conflict_Desk-A_\d{8}_\d{6}\.txt)"))) << copies[0];
    EXPECT_EQ(t.at(copies[0]), "edited on A");
    EXPECT_EQ(t.size(), 3u) << show(t);
}

TEST_F(TwoDevices, TheSameEditOnBothSidesIsNoConflict) {
    start_with(*this, {{"n.txt", "base"}});
    a.write("n.txt", "same new text");
    b.write("n.txt", "same new text");
    converge();
    EXPECT_TRUE(conflict_copies(a.tree()).empty()) << show(a.tree());
    EXPECT_TRUE(b.conflicts().empty());
    EXPECT_EQ(a.read("n.txt"), "same new text");
}

// Notes made on both devices under one name, before either device ever
// synced or after both did: equal bytes are one note, different bytes
// give a conflict copy, and the files that only one side had arrive.
TEST(TwoDevicesSameName, NotesCreatedOnBothDevicesUnderOneName) {
    for (const bool synced_before : {false, true}) {
        SCOPED_TRACE(synced_before ? "after a first sync" : "before the first sync");
        World w;
        if (synced_before) start_with(w, {{"base.txt", "base"}});
        w.a.write({{"todo.txt", "from A"},
                   {"same.txt", "equal bytes"},
                   {"Shared", std::nullopt},
                   {"Shared/a-only.txt", "a"}});
        w.b.write({{"todo.txt", "from B"},
                   {"same.txt", "equal bytes"},
                   {"Shared", std::nullopt},
                   {"Shared/b-only.txt", "b"}});
        w.a.sync();
        EXPECT_EQ(w.b.sync().conflicts, 1u);
        const auto rows = w.b.conflicts();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].kind, "first_sync");
        EXPECT_EQ(rows[0].path, "todo.txt");
        w.converge();

        const Tree t = w.a.tree();
        EXPECT_EQ(t.at("todo.txt"), "from B");
        const auto copies = conflict_copies(t);
        ASSERT_EQ(copies.size(), 1u) << show(t);
        EXPECT_EQ(t.at(copies[0]), "from A");
        EXPECT_EQ(t.at("same.txt"), "equal bytes");
        EXPECT_EQ(t.at("Shared/a-only.txt"), "a");
        EXPECT_EQ(t.at("Shared/b-only.txt"), "b");
        EXPECT_EQ(t.size(), synced_before ? 7u : 6u) << show(t);
    }
}

// Renames and moves made on either device, one after another on the same
// notes: every item keeps its Drive file (nothing re-uploaded, nothing
// trashed) and both devices end with the same tree.
TEST_F(TwoDevices, RenamesAndMovesOnEitherSideMoveTheSameDriveItems) {
    start_with(*this, {{"readme.txt", "read me"},
                       {"Inbox", std::nullopt},
                       {"Inbox/todo.txt", "todo"},
                       {"Inbox/idea.md", "idea"},
                       {"Archive", std::nullopt},
                       {"Projects", std::nullopt},
                       {"Projects/Alpha", std::nullopt},
                       {"Projects/Alpha/spec.txt", "spec"},
                       {"Projects/Alpha/日誌.txt", "日誌"}});
    struct Step {
        const char* what;
        bool on_a;
        std::function<void(Device&)> act;
        std::vector<std::pair<std::string, std::string>> renamed;  // old path -> new path
    };
    const std::vector<Step> steps = {
        {"rename a note", true, [](Device& d) { d.rename("readme.txt", "intro.txt"); },
         {{"readme.txt", "intro.txt"}}},
        {"move a note into a folder", false, [](Device& d) { d.move_into("Inbox/todo.txt", "Archive"); },
         {{"Inbox/todo.txt", "Archive/todo.txt"}}},
        {"move a note to the top", true, [](Device& d) { d.move_into("Archive/todo.txt", std::nullopt); },
         {{"Archive/todo.txt", "todo.txt"}}},
        {"rename a folder", false, [](Device& d) { d.rename("Projects/Alpha", "Beta"); },
         {{"Projects/Alpha", "Projects/Beta"},
          {"Projects/Alpha/spec.txt", "Projects/Beta/spec.txt"},
          {"Projects/Alpha/日誌.txt", "Projects/Beta/日誌.txt"}}},
        {"move a folder into another", true, [](Device& d) { d.move_into("Projects/Beta", "Archive"); },
         {{"Projects/Beta", "Archive/Beta"}, {"Projects/Beta/spec.txt", "Archive/Beta/spec.txt"}}},
        {"change only the letter case of a note", false, [](Device& d) { d.rename("intro.txt", "Intro.txt"); },
         {{"intro.txt", "Intro.txt"}}},
        {"change only the letter case of a folder", true, [](Device& d) { d.rename("Archive", "archive"); },
         {{"Archive", "archive"}, {"Archive/Beta/spec.txt", "archive/Beta/spec.txt"}}},
        {"rename a note outside the app", false,
         [](Device& d) { d.rename_outside("Inbox/idea.md", "Inbox/idea renamed.md"); },
         {{"Inbox/idea.md", "Inbox/idea renamed.md"}}},
        {"move a note outside the app", true,
         [](Device& d) { d.rename_outside("todo.txt", "archive/Beta/todo.txt"); },
         {{"todo.txt", "archive/Beta/todo.txt"}}},
        {"change only the letter case outside the app", false,
         [](Device& d) { d.rename_outside("Intro.txt", "INTRO.txt"); }, {{"Intro.txt", "INTRO.txt"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.what) + (step.on_a ? " on A" : " on B"));
        const DriveView before = drive_view(emu);
        Device& here = step.on_a ? a : b;
        step.act(here);
        const SyncReport moved = here.sync();
        EXPECT_EQ(moved.uploaded, 0u);
        EXPECT_EQ(moved.deleted_remote, 0u);
        const SyncReport arrived = other(here).sync();
        EXPECT_EQ(arrived.downloaded, 0u);
        EXPECT_EQ(arrived.deleted_local, 0u);
        converge();
        const DriveView after = drive_view(emu);
        EXPECT_EQ(after.tree.size(), before.tree.size()) << show(after.tree);
        for (const auto& [from, to] : step.renamed) {
            ASSERT_TRUE(after.ids.count(to)) << to << " missing in Drive:\n" << show(after.tree);
            EXPECT_EQ(after.id(to), before.id(from)) << from << " -> " << to;
            EXPECT_FALSE(after.ids.count(from)) << from;
        }
        for (const auto& f : emu.files()) EXPECT_FALSE(f.trashed) << f.name;
    }
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
}

// Moves that meet a change on the other device before either synced.
TEST(TwoDevicesMoveAndChange, BothChangesSurvive) {
    struct Case {
        const char* what;
        std::function<void(Device&)> on_a, on_b;
        Tree expected;
    };
    const Tree base = {{"n.txt", "base"}, {"F", std::nullopt}, {"G", std::nullopt}};
    const Case cases[] = {
        {"moved on A, edited on B", [](Device& d) { d.move_into("n.txt", "F"); },
         [](Device& d) { d.write("n.txt", "edited on B"); },
         {{"F", std::nullopt}, {"F/n.txt", "edited on B"}, {"G", std::nullopt}}},
        {"edited on A, renamed on B", [](Device& d) { d.write("n.txt", "edited on A"); },
         [](Device& d) { d.rename("n.txt", "renamed.txt"); },
         {{"F", std::nullopt}, {"G", std::nullopt}, {"renamed.txt", "edited on A"}}},
        // The device that syncs second keeps its own place for the note.
        {"renamed differently on both", [](Device& d) { d.rename("n.txt", "from-a.txt"); },
         [](Device& d) { d.move_into("n.txt", "G"); },
         {{"F", std::nullopt}, {"G", std::nullopt}, {"G/n.txt", "base"}}},
        {"folder renamed on A, note added in it on B", [](Device& d) { d.rename("F", "F2"); },
         [](Device& d) { d.write("F/new.txt", "new on B"); },
         {{"F2", std::nullopt}, {"F2/new.txt", "new on B"}, {"G", std::nullopt}, {"n.txt", "base"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        start_with(w, base);
        c.on_a(w.a);
        c.on_b(w.b);
        w.a.sync();
        w.b.sync();
        w.converge();
        EXPECT_EQ(w.a.tree(), c.expected) << show(w.a.tree());
        EXPECT_EQ(drive_view(w.emu).tree.size(), c.expected.size());
    }
}

// Rearrangements where the order of the actions matters, each made on
// one or both devices between two syncs; `a_first` says which device
// syncs first.
TEST(TwoDevicesRearranged, EveryNoteEndsInOnePlaceOnBothDevices) {
    struct Case {
        const char* what;
        bool a_first;
        std::function<void(Device&)> on_a, on_b;
        Tree expected;
    };
    const Tree base = {{"a.txt", "A text"}, {"b.txt", "B text"}, {"F", std::nullopt}, {"F/f.txt", "f"}};
    const Case cases[] = {
        {"swap the names of two notes", true,
         [](Device& d) {
             d.rename("a.txt", "tmp.txt");
             d.rename("b.txt", "a.txt");
             d.rename("tmp.txt", "b.txt");
         },
         // On B the first move finds its name still taken and takes a free
         // one instead of replacing the other note.
         [](Device&) {}, {{"a (2).txt", "B text"}, {"b.txt", "A text"}, {"F", std::nullopt}, {"F/f.txt", "f"}}},
        {"move a note into a folder made in the same breath", true,
         [](Device& d) {
             d.mkdir("New");
             d.move_into("a.txt", "New");
         },
         [](Device&) {},
         {{"New", std::nullopt}, {"New/a.txt", "A text"}, {"b.txt", "B text"}, {"F", std::nullopt}, {"F/f.txt", "f"}}},
        {"replace a note by a folder of the same name", true,
         [](Device& d) {
             d.remove("b.txt");
             d.write("b.txt/inside.txt", "inside");
         },
         // B still holds the note's name while the new folder arrives, so
         // the folder comes down under a free name, which then goes back.
         [](Device&) {},
         {{"a.txt", "A text"}, {"b (2).txt", std::nullopt}, {"b (2).txt/inside.txt", "inside"}, {"F", std::nullopt},
          {"F/f.txt", "f"}}},
        {"move a note into a folder that the other device deleted", false, [](Device& d) { d.move_into("a.txt", "F"); },
         [](Device& d) { d.remove("F"); }, {{"F", std::nullopt}, {"F/a.txt", "A text"}, {"b.txt", "B text"}}},
        {"move a note into a folder that the other device deleted, mover first", true,
         [](Device& d) { d.move_into("a.txt", "F"); }, [](Device& d) { d.remove("F"); },
         {{"F", std::nullopt}, {"F/a.txt", "A text"}, {"b.txt", "B text"}}},
        {"change the letter case of a folder here, edit a note in it there", true,
         [](Device& d) { d.rename("F", "f"); }, [](Device& d) { d.write("F/f.txt", "f edited"); },
         {{"a.txt", "A text"}, {"b.txt", "B text"}, {"f", std::nullopt}, {"f/f.txt", "f edited"}}},
        {"rename a folder here, delete a note in it there", false, [](Device& d) { d.rename("F", "G"); },
         [](Device& d) { d.remove("F/f.txt"); }, {{"a.txt", "A text"}, {"b.txt", "B text"}, {"G", std::nullopt}}},
        {"move a folder into a new sibling while the other edits inside", true,
         [](Device& d) {
             d.mkdir("H");
             d.move_into("F", "H");
         },
         [](Device& d) { d.write("F/f.txt", "f edited"); },
         {{"a.txt", "A text"}, {"b.txt", "B text"}, {"H", std::nullopt}, {"H/F", std::nullopt},
          {"H/F/f.txt", "f edited"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        start_with(w, base);
        c.on_a(w.a);
        c.on_b(w.b);
        Device& first = c.a_first ? w.a : w.b;
        first.sync();
        w.other(first).sync();
        w.converge();
        EXPECT_EQ(w.a.tree(), c.expected) << show(w.a.tree());
    }
}

// More notes than one batch of generated ids, through listings and a
// change feed that answer a few items per page.
TEST_F(TwoDevices, ManyNotesThroughSmallPages) {
    emu.set_max_page_size(7);
    Tree tree;
    for (int f = 0; f < 4; ++f) {
        const std::string folder = "folder " + std::to_string(f);
        tree[folder] = std::nullopt;
        for (int n = 0; n < 30; ++n)
            tree[folder + "/note " + std::to_string(n) + ".txt"] = "note " + std::to_string(f * 100 + n);
    }
    a.write(tree);
    EXPECT_EQ(a.sync().uploaded, 120u);
    EXPECT_EQ(b.sync().downloaded, 120u);
    converge();
    EXPECT_EQ(b.tree(), tree);
    for (int n = 0; n < 30; n += 3) b.write("folder 2/note " + std::to_string(n) + ".txt", "changed " + std::to_string(n));
    EXPECT_EQ(b.sync().uploaded, 10u);
    EXPECT_EQ(a.sync().downloaded, 10u);
    converge();
}

// A folder large enough that a scan reads its files' metadata on several
// threads: edits of the same length, new notes and removals among its
// many unchanged notes all reach the other device, and nothing else moves.
TEST_F(TwoDevices, ChangesAmongManyNotesOfOneFolderReachTheOtherDevice) {
    Tree tree = {{"big", std::nullopt}};
    const auto name = [](int n) { return "big/note " + std::to_string(n) + ".txt"; };
    for (int n = 0; n < 300; ++n) tree[name(n)] = "note " + std::to_string(1000 + n);
    share(tree);
    for (int n = 7; n < 300; n += 29) {
        tree[name(n)] = "edit " + std::to_string(1000 + n);  // same length, other bytes
        a.write(name(n), *tree[name(n)]);
    }
    for (int n = 300; n < 310; ++n) {
        tree[name(n)] = "new " + std::to_string(n);
        a.write(name(n), *tree[name(n)]);
    }
    for (int n = 11; n < 300; n += 53) {
        tree.erase(name(n));
        a.remove(name(n));
    }
    const auto sent = a.sync();
    EXPECT_EQ(sent.uploaded, 21u) << "ten new notes and eleven edits";
    EXPECT_EQ(sent.deleted_remote, 6u);
    converge();
    EXPECT_EQ(b.tree(), tree) << show(b.tree());
}

// Both devices start with the untouched start note that the note store
// writes into an empty folder: each keeps its own, none goes to Drive,
// and there is no conflict.
TEST_F(TwoDevices, TheUntouchedStartNoteOnBothDevicesIsOneNote) {
    const std::string start(engine::PLACEHOLDER_PATH);
    a.write(start, engine::PLACEHOLDER_TEXT);
    a.write("mine.txt", "from A");
    b.write(start, engine::PLACEHOLDER_TEXT);
    settle();
    const Tree on_device{{start, std::string(engine::PLACEHOLDER_TEXT)}, {"mine.txt", "from A"}};
    EXPECT_EQ(a.tree(), on_device);
    EXPECT_EQ(b.tree(), on_device);
    EXPECT_EQ(drive_view(emu).tree, (Tree{{"mine.txt", "from A"}}));
    EXPECT_TRUE(a.conflicts().empty());
    EXPECT_TRUE(b.conflicts().empty());
    emu.clear_requests();
    for (Device* d : {&a, &b}) EXPECT_EQ(d->sync().rounds, 1u) << d->label;
    EXPECT_TRUE(drive_writes(emu).empty()) << ::testing::PrintToString(drive_writes(emu));
}

// The bytes of every note in a tree, wherever it lies.
std::multiset<std::string> texts(const Tree& tree) {
    std::multiset<std::string> out;
    for (const auto& [path, bytes] : tree)
        if (bytes) out.insert(*bytes);
    return out;
}

// The user saves a note on B in the moment between B's plan and the
// action that was planned for that note: what the user typed must
// survive, and so must the Drive version.
TEST(TwoDevicesSaveDuringRun, WhatTheUserTypedIsNeverOverwritten) {
    using planner::ActionKind;
    struct Case {
        const char* what;
        std::function<void(Device&)> on_a;
        ActionKind kind;  // B's action before which the user saves
        const char* saved_path;
        std::multiset<std::string> survivors;  // texts that must be somewhere
    };
    const std::string typed = "typed on B during the run";
    const Case cases[] = {
        {"before the Drive edit comes down", [](Device& d) { d.write("n.txt", "edited on A"); },
         ActionKind::PullContent, "n.txt", {typed, "edited on A"}},
        {"before the Drive deletion removes the note", [](Device& d) { d.remove("n.txt"); }, ActionKind::DeleteLocal,
         "n.txt", {typed}},
        {"before a new Drive note of that name comes down", [](Device& d) { d.write("new.txt", "new on A"); },
         ActionKind::Download, "new.txt", {typed, "new on A"}},
        {"before the Drive rename is carried over", [](Device& d) { d.rename("n.txt", "m.txt"); },
         ActionKind::MoveLocal, "n.txt", {typed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        start_with(w, {{"n.txt", "base"}, {"other.txt", "other"}});
        c.on_a(w.a);
        w.a.sync();
        bool saved = false;
        w.b.engine().set_action_runner([&](engine::SyncEngine& e, const std::string& root,
                                          const planner::Action& action, SyncReport& report) {
            if (!saved && action.kind == c.kind) {
                saved = true;
                w.b.write(c.saved_path, typed);
            }
            return steps(e).apply_action(root, action, report);
        });
        w.b.sync();
        w.b.engine().set_action_runner(nullptr);
        EXPECT_TRUE(saved) << "no such action was planned";
        w.converge();
        const auto all = texts(w.a.tree());
        for (const auto& text : c.survivors) EXPECT_EQ(all.count(text), 1u) << text << "\n" << show(w.a.tree());
        EXPECT_EQ(all.count("other"), 1u);
    }
}

// The user trashes the whole app folder in Drive: the next runs make a
// new one from the notes and lose nothing.
TEST_F(TwoDevices, TheAppFolderTrashedInDriveComesBackFromTheNotes) {
    start_with(*this, {{"n.txt", "n"}, {"F", std::nullopt}, {"F/f.txt", "f"}});
    const auto roots = drive_view(emu).roots;
    ASSERT_EQ(roots.size(), 1u);
    emu.set_trashed(roots[0], true);
    a.write("F/new.txt", "new on A");
    converge();
    EXPECT_EQ(a.tree(), (Tree{{"n.txt", "n"}, {"F", std::nullopt}, {"F/f.txt", "f"}, {"F/new.txt", "new on A"}}));
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());
}

// B stays away until Drive no longer knows its change token: the run
// falls back to a full listing and still merges both sides' changes.
TEST_F(TwoDevices, ADeviceBackAfterItsChangeTokenExpiredMergesEverything) {
    start_with(*this, {{"edit-a.txt", "1"}, {"edit-b.txt", "1"}, {"gone.txt", "gone"}, {"F", std::nullopt},
                       {"F/f.txt", "f"}});
    for (const int status : {410, 400}) {
        SCOPED_TRACE(status);
        emu.set_expired_token_status(status);
        a.write("edit-a.txt", "A was here " + std::to_string(status));
        a.remove("gone.txt");
        a.rename("F", "F" + std::to_string(status));
        a.sync();
        b.write("edit-b.txt", "B was here " + std::to_string(status));
        b.write("b-" + std::to_string(status) + ".txt", "new on B");
        emu.expire_page_tokens();
        b.sync();
        converge();
        const Tree t = a.tree();
        EXPECT_EQ(t.at("edit-a.txt"), "A was here " + std::to_string(status));
        EXPECT_EQ(t.at("edit-b.txt"), "B was here " + std::to_string(status));
        EXPECT_EQ(t.at("F" + std::to_string(status) + "/f.txt"), "f");
        EXPECT_FALSE(t.count("gone.txt"));
        EXPECT_TRUE(conflict_copies(t).empty()) << show(t);
        a.write("gone.txt", "back");
        a.rename("F" + std::to_string(status), "F");
        converge();
    }
}

// This file system tells letter case apart, the sync does not: of two
// notes whose names differ only in case one is synced, the other stays
// on its device untouched, whatever happens to the first.
TEST_F(TwoDevices, ANoteWhoseNameDiffersOnlyInLetterCaseStaysUntouched) {
    const Tree both = {{"Note.txt", "upper"}, {"note.txt", "lower"}};
    a.write(both);
    settle();
    EXPECT_EQ(a.tree(), both);
    const Tree tb = b.tree();
    ASSERT_EQ(tb.size(), 1u) << show(tb);
    const std::string synced = tb.begin()->first;
    EXPECT_EQ(tb.begin()->second, a.read(synced));
    EXPECT_EQ(drive_view(emu).tree, tb);

    b.write(synced, "edited on B");
    settle();
    Tree expected = both;
    expected[synced] = "edited on B";
    EXPECT_EQ(a.tree(), expected);
    EXPECT_TRUE(a.conflicts().empty());
}

// Deletions travel as trashing: Drive's trash on the way up, the app trash
// on the way down, with a tombstone on each device.
TEST_F(TwoDevices, DeletionsReachTheOtherDeviceThroughBothTrashes) {
    start_with(*this, {{"keep.txt", "keep"},
                       {"gone.txt", "gone bytes"},
                       {"Folder", std::nullopt},
                       {"Folder/one.txt", "one"},
                       {"Folder/Sub", std::nullopt},
                       {"Folder/Sub/two.txt", "two"},
                       {"a.txt", "a"},
                       {"b.txt", "b"}});
    const DriveView before = drive_view(emu);

    a.remove("gone.txt");
    EXPECT_EQ(a.sync().deleted_remote, 1u);
    auto gone = emu.file(before.id("gone.txt"));
    ASSERT_TRUE(gone) << "deleted for good in Drive";
    EXPECT_TRUE(gone->trashed);
    EXPECT_EQ(b.sync().deleted_local, 1u);
    EXPECT_FALSE(b.exists("gone.txt"));
    EXPECT_EQ(b.trashed(), (std::multimap<std::string, std::string>{{"gone.txt", "gone bytes"}}));
    ASSERT_EQ(a.tombstones().size(), 1u);
    EXPECT_EQ(a.tombstones()[0].origin, "local-delete");
    EXPECT_EQ(a.tombstones()[0].remote_id, before.id("gone.txt"));
    ASSERT_EQ(b.tombstones().size(), 1u);
    EXPECT_EQ(b.tombstones()[0].origin, "remote-delete");
    EXPECT_EQ(b.tombstones()[0].path, "gone.txt");
    converge();

    b.remove("Folder");
    EXPECT_GE(b.sync().deleted_remote, 2u);
    for (const char* p : {"Folder", "Folder/one.txt", "Folder/Sub", "Folder/Sub/two.txt"}) {
        auto item = emu.file(before.id(p));
        ASSERT_TRUE(item) << p << " deleted for good in Drive";
    }
    EXPECT_TRUE(emu.file(before.id("Folder"))->trashed);
    a.sync();
    EXPECT_FALSE(a.exists("Folder"));
    const auto in_trash = a.trashed();
    EXPECT_EQ(in_trash.count("Folder/one.txt") + in_trash.count("one.txt"), 1u) << in_trash.size();
    EXPECT_EQ(in_trash.count("Folder/Sub/two.txt") + in_trash.count("Sub/two.txt") + in_trash.count("two.txt"), 1u);
    converge();
    EXPECT_EQ(a.tree(), (Tree{{"a.txt", "a"}, {"b.txt", "b"}, {"keep.txt", "keep"}}));
    for (Device* d : {&a, &b}) {
        std::set<std::string> origins;
        for (const auto& t : d->tombstones()) origins.insert(t.path + " " + t.origin);
        EXPECT_TRUE(origins.count(d == &b ? "Folder/one.txt local-delete" : "Folder/one.txt remote-delete"))
            << d->label;
    }
}

// A folder deleted on A while B moved a note out of it. Only the content
// of a note counts as a change, so the deletion takes the moved note with
// it; it must still be recoverable: in B's app trash with its bytes, and
// in Drive's trash, never deleted for good.
TEST(TwoDevicesDeleteAndMove, ANoteMovedOutOfAFolderDeletedElsewhereIsNeverDestroyed) {
    for (const bool deleting_side_first : {true, false}) {
        SCOPED_TRACE(deleting_side_first ? "A syncs first" : "B syncs first");
        World w;
        start_with(w, {{"n.txt", "base"}, {"F", std::nullopt}, {"F/one.txt", "one"}});
        const std::string id = drive_view(w.emu).id("F/one.txt");
        w.a.remove("F");
        w.b.move_into("F/one.txt", std::nullopt);
        Device& first = deleting_side_first ? w.a : w.b;
        first.sync();
        w.other(first).sync();
        w.converge();
        const Tree t = w.a.tree();
        EXPECT_EQ(t.at("n.txt"), "base");
        if (t.count("one.txt")) {
            EXPECT_EQ(t.at("one.txt"), "one");
        } else {
            const auto trashed = w.b.trashed();
            EXPECT_TRUE(trashed.count("one.txt") && trashed.find("one.txt")->second == "one") << show(t);
            auto file = w.emu.file(id);
            ASSERT_TRUE(file) << "deleted for good in Drive";
            EXPECT_EQ(file->content, "one");
        }
    }
}

// A deletion on one device never wins over a change to the same note on
// the other: the changed note survives everywhere.
TEST(TwoDevicesDeleteAndChange, TheChangedNoteSurvives) {
    struct Case {
        const char* what;
        bool deleting_side_first;  // A (deleting) syncs before B (changing)
        std::function<void(Device&)> on_a, on_b;
        Tree expected;
    };
    const Tree base = {{"n.txt", "base"}, {"F", std::nullopt}, {"F/one.txt", "one"}, {"F/two.txt", "two"}};
    const Case cases[] = {
        {"note deleted on A after B's edit reached Drive", false, [](Device& d) { d.remove("n.txt"); },
         [](Device& d) { d.write("n.txt", "edited on B"); },
         {{"n.txt", "edited on B"}, {"F", std::nullopt}, {"F/one.txt", "one"}, {"F/two.txt", "two"}}},
        {"note deleted on A before B's edit reached Drive", true, [](Device& d) { d.remove("n.txt"); },
         [](Device& d) { d.write("n.txt", "edited on B"); },
         {{"n.txt", "edited on B"}, {"F", std::nullopt}, {"F/one.txt", "one"}, {"F/two.txt", "two"}}},
        {"folder deleted on A, a note added in it on B", true, [](Device& d) { d.remove("F"); },
         [](Device& d) { d.write("F/new.txt", "new on B"); },
         {{"n.txt", "base"}, {"F", std::nullopt}, {"F/new.txt", "new on B"}}},
        {"folder deleted on A first, a note in it edited on B", true, [](Device& d) { d.remove("F"); },
         [](Device& d) { d.write("F/one.txt", "one edited on B"); },
         {{"n.txt", "base"}, {"F", std::nullopt}, {"F/one.txt", "one edited on B"}}},
        {"folder deleted on A, a note in it edited on B first", false, [](Device& d) { d.remove("F"); },
         [](Device& d) { d.write("F/one.txt", "one edited on B"); },
         {{"n.txt", "base"}, {"F", std::nullopt}, {"F/one.txt", "one edited on B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        start_with(w, base);
        c.on_a(w.a);
        c.on_b(w.b);
        if (c.deleting_side_first) {
            w.a.sync();
            w.b.sync();
        } else {
            w.b.sync();
            w.a.sync();
        }
        w.converge();
        EXPECT_EQ(w.a.tree(), c.expected) << show(w.a.tree());
    }
}

// Runs that break off half-way: the emulator fails one kind of request,
// on every attempt, from the n-th action of A's run on. The next runs
// (after a restart of the app, for some) must reach exactly the tree that
// an undisturbed world reaches, with no duplicate in Drive.
struct Interruption {
    const char* what;
    Fault fault;
    int at_action;
    bool restart;
};

// Changes on both devices, then B syncs and A's run meets `fault`.
// Returns whether A's run noticed the fault.
bool interrupted_world(World& w, const std::optional<Interruption>& cut) {
    start_with(w, {{"edit.txt", "v1"},
                   {"both.txt", "both"},
                   {"old.txt", "old"},
                   {"moved.txt", "moved"},
                   {"Keep", std::nullopt},
                   {"Keep/k.txt", "k"},
                   {"Keep/gone", std::nullopt}});
    for (int i = 1; i <= 4; ++i) w.a.write("new/n" + std::to_string(i) + ".txt", "new note " + std::to_string(i));
    w.a.mkdir("new/empty");
    w.a.write("edit.txt", "v2 from A, longer");
    w.a.remove("old.txt");
    w.a.remove("Keep/gone");
    w.a.move_into("moved.txt", "Keep");
    w.a.rename("Keep/k.txt", "k2.txt");
    w.a.write("both.txt", "both edited on A");
    w.b.write("both.txt", "both edited on B");
    w.b.write("from-b.txt", "made on B");
    w.b.write("Keep/k.txt", "k edited on B");
    w.b.sync();

    bool noticed = false;
    if (cut) {
        auto count = std::make_shared<int>(0);
        w.a.engine().set_action_runner([&w, cut, count](engine::SyncEngine& e, const std::string& root,
                                                        const planner::Action& action, SyncReport& report) {
            if (++*count == cut->at_action) w.emu.push_fault(cut->fault);
            return steps(e).apply_action(root, action, report);
        });
        auto out = w.a.try_sync();
        noticed = !out || out->failed > 0;
        w.a.engine().set_action_runner(nullptr);
        w.emu.clear_faults();
        if (cut->restart) w.a.restart();
    }
    w.converge();
    return noticed;
}

// The tree with the time stamps of conflict-copy names blanked out.
Tree without_stamps(const Tree& tree) {
    static const std::regex stamp(R"(_conflict_(.*)_\d{8}_\d{6})");
    Tree out;
    for (const auto& [path, bytes] : tree) out[std::regex_replace(path, stamp, "_conflict_$1_STAMP")] = bytes;
    return out;
}

// Twice the client's attempts: curl itself tries once more when a
// kept-alive connection dies before answering.
Fault every_attempt(Fault f) { return f.repeat(2 * google_drive::client::RetryPolicy{}.max_attempts); }

const Interruption kInterruptions[] = {
    {"server errors on an upload", every_attempt(Fault::on("POST", "/upload/drive/v3/files").status_code(503)), 3,
     false},
    {"connection dropped on an upload", every_attempt(Fault::on("POST", "/upload/drive/v3/files").dropped()), 2, true},
    {"answer lost after Drive stored the upload",
     every_attempt(Fault::on("POST", "/upload/drive/v3/files").truncated()), 2, false},
    {"answer lost after Drive stored the upload, app restarted",
     every_attempt(Fault::on("POST", "/upload/drive/v3/files").truncated()), 4, true},
    {"answer lost after Drive created a folder", every_attempt(Fault::on("POST", "/drive/v3/files").truncated()), 1,
     true},
    {"answer lost after a content update",
     every_attempt(Fault::on("PATCH", "/upload/drive/v3/files/").truncated()), 1, false},
    {"answer lost after a move or trash", every_attempt(Fault::on("PATCH", "/drive/v3/files/").truncated()), 1, true},
    {"server errors on a move or trash", every_attempt(Fault::on("PATCH", "/drive/v3/files/").status_code(500)), 1,
     false},
    {"connection dropped on a download", every_attempt(Fault::on("GET", "/drive/v3/files/").dropped()), 1, true},
    {"download cut short", every_attempt(Fault::on("GET", "/drive/v3/files/").truncated()), 1, false},
    {"rate limited on every attempt", every_attempt(Fault::on("", "/").status_code(429).retry_after_value("1")), 2,
     false},
    {"unreadable answer after Drive stored the upload",
     Fault::on("POST", "/upload/drive/v3/files").json_fault(Fault::Json::Malformed), 3, false},
    {"unreadable answer after Drive created a folder",
     Fault::on("POST", "/drive/v3/files").json_fault(Fault::Json::Malformed), 1, true},
    {"unreadable answer after a content update",
     Fault::on("PATCH", "/upload/drive/v3/files/").json_fault(Fault::Json::Malformed), 1, false},
    {"unreadable answer after a move or trash",
     Fault::on("PATCH", "/drive/v3/files/").json_fault(Fault::Json::Malformed), 1, false},
};

void PrintTo(const Interruption& cut, std::ostream* out) { *out << cut.what; }

// Each interruption is a case of its own, so that none grows long on a
// slow machine; each compares with an undisturbed world of its own.
class TwoDevicesBrokenRun : public ::testing::TestWithParam<Interruption> {};

TEST_P(TwoDevicesBrokenRun, ConvergesOnTheNextWithNothingLostOrDoubled) {
    World undisturbed;
    interrupted_world(undisturbed, std::nullopt);
    const Tree expected = without_stamps(undisturbed.a.tree());
    ASSERT_EQ(expected.at("both.txt"), "both edited on A");
    ASSERT_EQ(expected.at("both_conflict_Laptop-B_STAMP.txt"), "both edited on B");
    ASSERT_EQ(expected.at("Keep/k2.txt"), "k edited on B");
    ASSERT_EQ(expected.at("from-b.txt"), "made on B");
    ASSERT_EQ(expected.at("new/n4.txt"), "new note 4");
    ASSERT_FALSE(expected.count("old.txt"));

    World w;
    EXPECT_TRUE(interrupted_world(w, GetParam())) << "the fault never reached A's run";
    const Tree got = without_stamps(w.a.tree());
    EXPECT_EQ(got, expected) << "got:\n" << show(got) << "expected:\n" << show(expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, TwoDevicesBrokenRun, ::testing::ValuesIn(kInterruptions),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A's upload reached Drive but its answer never reached A. Before A runs
// again, B takes the note and edits it: A's next run settles the upload
// without writing A's older text over B's edit.
TEST(TwoDevicesInterrupted, AnUploadSettledLateNeverOverwritesTheOtherDevicesEdit) {
    World w;
    start_with(w, {{"base.txt", "base"}});
    w.a.write("new.txt", "from A");
    w.emu.push_fault(
        Fault::on("POST", "/upload/drive/v3/files").truncated().repeat(2 * google_drive::client::RetryPolicy{}.max_attempts));
    auto out = w.a.try_sync();
    EXPECT_TRUE(!out || out->failed > 0);
    w.emu.clear_faults();
    ASSERT_EQ(drive_view(w.emu).tree.count("new.txt"), 1u) << "the upload never reached Drive";

    EXPECT_EQ(w.b.sync().downloaded, 1u);
    w.b.write("new.txt", "from A, then edited on B");
    w.b.sync();
    w.converge();
    const auto all = texts(w.a.tree());
    EXPECT_EQ(all.count("from A, then edited on B"), 1u) << show(w.a.tree());
    EXPECT_EQ(all.count("from A"), 1u) << show(w.a.tree());
}

TEST(TwoDevicesInterrupted, AFailedChangeFeedEndsTheRunAndTheNextCatchesUp) {
    World w;
    start_with(w, {{"n.txt", "v1"}});
    w.a.write("n.txt", "v2");
    w.emu.push_fault(Fault::on("GET", "/drive/v3/changes").status_code(500).repeat(100));
    auto out = w.a.try_sync();
    EXPECT_FALSE(out);
    w.emu.clear_faults();
    w.converge();
    EXPECT_EQ(w.b.read("n.txt"), "v2");
}

}  // namespace
}  // namespace velmora::sync::e2e
