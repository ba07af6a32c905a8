// Conflict copies between two devices: each copy stays paired with its own
// note on both devices, whatever its name says, and the pairing follows the
// note and the copy wherever they move, so that "Keep cloud / other"
// replaces the right note everywhere.
#include <algorithm>
#include <functional>

#include "notes/names.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Edits the note on both devices; A syncs first, so B keeps A's text in a
// conflict copy beside the note. Returns the copy's path.
std::string make_conflict(World& w, const std::string& note) {
    w.a.write(note, "written on A\n");
    w.b.write(note, "written on B\n");
    w.a.sync();
    EXPECT_EQ(w.b.sync().conflicts, 1u);
    const auto copies = conflict_copies(w.b.tree());
    EXPECT_EQ(copies.size(), 1u) << show(w.b.tree());
    return copies.empty() ? std::string() : copies[0];
}

void start_with_tree(World& w, const Tree& tree) {
    w.a.write(tree);
    w.a.sync();
    w.b.sync();
    w.expect_converged();
}

const conflict::ConflictCopy* find_copy(const std::vector<conflict::ConflictCopy>& list, const std::string& path) {
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.path.str() == path; });
    return at == list.end() ? nullptr : &*at;
}

// A note named by 60 CJK characters gets a copy whose name holds only the
// first 54 (the device label stays whole): the name a second note has. The device that receives the copy
// through Drive pairs it with the long note, and keeping the other version
// there replaces the long note, never the second one.
TEST_F(TwoDevices, ACopyReceivedFromDrivePairsWithItsOwnNoteWhateverItsName) {
    const std::string note = repeat("\xE6\xB8\xAC", 60) + ".txt";
    const std::string stamp = "20261215_100405";
    const std::string named = *conflict::original_name(notes::paths::conflict_name(note, "Desk A", stamp));
    ASSERT_NE(named, note) << "the copy's name must point at the second note";
    ASSERT_EQ(named.size(), 166u);
    start_with_tree(*this, {{note, "base\n"}, {named, "another note\n"}});

    const std::string copy = make_conflict(*this, note);
    ASSERT_FALSE(copy.empty());
    a.sync();
    ASSERT_EQ(a.read(copy), "written on A\n");
    ASSERT_EQ(a.read(note), "written on B\n");

    // The device that did not make the copy has its own row for it.
    const auto rows = a.conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, note);
    EXPECT_EQ(rows[0].copy_path, copy);
    EXPECT_EQ(rows[0].device, "Laptop B");
    const auto list = a.conflict_list();
    const auto* found = find_copy(list, copy);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->original);
    EXPECT_EQ(found->original->str(), note);

    a.keep_other(*found);
    converge();
    for (const Tree& t : {a.tree(), b.tree(), drive_view(emu).tree}) {
        EXPECT_EQ(t.at(note), "written on A\n") << show(t);
        EXPECT_EQ(t.at(named), "another note\n") << show(t);
        EXPECT_TRUE(conflict_copies(t).empty()) << show(t);
    }
    EXPECT_TRUE(a.conflicts().empty());
    EXPECT_TRUE(b.conflicts().empty());
}

// A copy that a third device made of a note neither device knows (deleted
// before they ever saw it) reaches both through Drive. Its name points at
// n.txt, a note both devices do have; but the copy says whose copy it is,
// so neither pairs it by its name: the window shows it without an
// original, and n.txt is left as it is.
TEST_F(TwoDevices, AReceivedCopyOfANoteNotKnownHereIsShownWithoutAnOriginal) {
    start_with_tree(*this, {{"n.txt", "our note\n"}});
    const std::string copy = "n_conflict_Desk C_20261215_100405.txt";
    emu.add_file(copy, drive_view(emu).roots.at(0), "the third device's text\n",
                 {{"velmUid", "u-third-copy"}, {"velmDevice", "Desk C"}, {"velmConflictOf", "1NoteNeverSeenHere"}});
    converge();
    for (const Tree& t : {a.tree(), b.tree(), drive_view(emu).tree}) {
        EXPECT_EQ(t.at(copy), "the third device's text\n") << show(t);
        EXPECT_EQ(t.at("n.txt"), "our note\n") << show(t);
    }
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d->label);
        const auto list = d->conflict_list();
        const auto* found = find_copy(list, copy);
        ASSERT_TRUE(found);
        EXPECT_FALSE(found->original) << "paired by its name with " << found->original->str();
        EXPECT_FALSE(found->note);
    }
}

// A conflict made on B; then the note (or its folder) moves by one of the
// four ways a move happens. On both devices the open row follows the note
// and the copy, the copy stays paired with the moved note, and keeping the
// other version replaces the moved note without bringing back the old one.
struct MoveCase {
    const char* name;
    std::function<void(World&)> move;
    std::string note;         // where the note ends
    bool copy_moves = false;  // the copy moved with its folder
};

void expect_paired(Device& d, const std::string& note, const std::string& copy) {
    SCOPED_TRACE(d.label);
    const auto rows = d.conflicts();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, note);
    EXPECT_EQ(rows[0].copy_path, copy);
    const auto list = d.conflict_list();
    const auto* found = find_copy(list, copy);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->original);
    EXPECT_EQ(found->original->str(), note);
}

void run_move_case(const MoveCase& c) {
    World w;
    start_with_tree(w, {{"w", std::nullopt}, {"w/n.txt", "base\n"}, {"g", std::nullopt}});
    const std::string copy = make_conflict(w, "w/n.txt");
    ASSERT_FALSE(copy.empty());
    w.converge();

    c.move(w);
    w.converge();
    const std::string moved_copy = c.copy_moves ? "g/" + copy : copy;
    // B made the copy; A received it through Drive.
    expect_paired(w.b, c.note, moved_copy);
    expect_paired(w.a, c.note, moved_copy);

    const auto list = w.b.conflict_list();
    const auto* found = find_copy(list, moved_copy);
    ASSERT_TRUE(found);
    w.b.keep_other(*found);
    w.converge();
    for (const Tree& t : {w.a.tree(), w.b.tree(), drive_view(w.emu).tree}) {
        EXPECT_EQ(t.count(c.note) ? t.at(c.note) : std::nullopt, "written on A\n") << show(t);
        EXPECT_EQ(t.count("w/n.txt"), 0u) << show(t);
        EXPECT_TRUE(conflict_copies(t).empty()) << show(t);
    }
    EXPECT_TRUE(w.a.conflicts().empty());
    EXPECT_TRUE(w.b.conflicts().empty());
}

TEST(ConflictRowsFollowMoves, ByTheAppOutsideItAndThroughTheSync) {
    const MoveCase cases[] = {
        {"renamed in the app", [](World& w) { w.b.rename("w/n.txt", "final.txt"); }, "w/final.txt"},
        {"folder moved in the app", [](World& w) { w.b.move_into("w", "g"); }, "g/w/n.txt", true},
        {"moved outside the app", [](World& w) { w.b.rename_outside("w/n.txt", "g/n.txt"); }, "g/n.txt"},
        {"renamed on the other device", [](World& w) { w.a.rename("w/n.txt", "final.txt"); }, "w/final.txt"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        run_move_case(c);
    }
}

}  // namespace
}  // namespace velmora::sync::e2e
