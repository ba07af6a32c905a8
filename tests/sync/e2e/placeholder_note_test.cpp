// The start note that the note store writes into a new notes folder
// ("Welcome!", untouched) is this device's own: a merge never uploads it,
// so it never reaches a device that did not have it. Once the user has
// written in it, it is a note like any other.
#include "notes/manager.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

const Tree kSynced = {{"Work", std::nullopt}, {"Work/plan.txt", "plan"}, {"ideas.txt", "ideas 𝄞"}};

// A's settings file was unusable: the app starts on the default notes
// folder, which the note store has just filled with the start note.
void start_on_a_new_folder(World& w, std::string_view start_note) {
    const fs::path fresh = w.tmp.path() / "default-notes";
    fs::create_directories(fresh);
    notes::manager::NoteManager store(fresh, w.a.trash, std::make_shared<std::mutex>());
    ASSERT_TRUE(store.ensure_todo());
    ASSERT_EQ(test::read_file(fresh / "start.txt"), "Welcome!");
    if (start_note != "Welcome!") test::write_file(fresh / "start.txt", start_note);
    w.a.restart_in(fresh);
}

TEST(PlaceholderNote, AnUntouchedStartNoteIsNeverUploadedByAMerge) {
    World w;
    w.a.write(kSynced);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
    start_on_a_new_folder(w, "Welcome!");
    w.emu.clear_requests();

    w.settle();
    for (const auto& req : drive_writes(w.emu)) EXPECT_NE(req.rfind("POST /upload/", 0), 0u) << req;
    EXPECT_EQ(w.a.read("start.txt"), "Welcome!") << "A keeps its own start note";
    Tree on_a = w.a.tree();
    on_a.erase("start.txt");
    EXPECT_EQ(on_a, kSynced) << show(w.a.tree());
    EXPECT_EQ(w.b.tree(), kSynced) << show(w.b.tree());
    EXPECT_EQ(drive_view(w.emu).tree, kSynced) << show(drive_view(w.emu).tree);
    EXPECT_TRUE(w.a.trashed().empty());
    EXPECT_TRUE(w.b.trashed().empty());

    // Quiet from then on.
    w.emu.clear_requests();
    for (Device* d : {&w.a, &w.b}) EXPECT_EQ(d->sync().rounds, 1u) << d->label;
    EXPECT_TRUE(drive_writes(w.emu).empty()) << ::testing::PrintToString(drive_writes(w.emu));
}

TEST(PlaceholderNote, AStartNoteTheUserWroteInIsSyncedLikeAnyNote) {
    World w;
    w.a.write(kSynced);
    w.a.sync();
    w.b.sync();
    start_on_a_new_folder(w, "Welcome!\nbuy milk 🥛");
    w.converge();
    Tree want = kSynced;
    want["start.txt"] = "Welcome!\nbuy milk 🥛";
    EXPECT_EQ(w.b.tree(), want) << show(w.b.tree());
    EXPECT_EQ(drive_view(w.emu).tree, want);
}

}  // namespace
}  // namespace velmora::sync::e2e
