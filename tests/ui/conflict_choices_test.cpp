// The choices of the "Resolve conflicts" window carried out on real files:
// every version is kept byte for byte whatever it holds, a merge is offered
// only for text, each copy is paired with its own note, and nothing typed in
// the open note is dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/app_fixture.hpp"
#include "config/app_paths.hpp"
#include "sync/database.hpp"
#include "notes/names.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/panels/dialogs.hpp"

namespace velmora::ui::conflicts {
namespace {

namespace fs = std::filesystem;
using sync::conflict::ConflictCopy;
using Trash = std::multimap<std::string, std::string>;  // file name -> bytes

// One pair of versions. no_merge is the reason the window should give for not offering a merge, or
// empty when it should offer one.
struct Contents {
    const char* name;
    std::string note;  // this device's bytes
    std::string copy;  // the other version's bytes
    std::optional<NoMerge> no_merge;
};

const std::string kBom = "\xEF\xBB\xBF";
// The length is given because the text holds zero bytes: without it the string would end after the
// first 8 bytes instead of holding all 20.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20);
// Read by its name alone, this is a copy of "n.txt" from the device "pc". Tests that store no
// conflicts row depend on that pairing.
const std::string kCopyName = "n_conflict_pc_20261215_100405.txt";

// Some tests pick rows by their place (1 is "crlf", 4 is "big5 copy"), so new rows belong at the
// end. In the last row neither side is text, and the reason expected is the one about the note.
const Contents kContents[] = {
    {"utf-8", "one\nmine\n", "one\nthe\xC3\xAFrs \xE6\xB8\xAC\n", std::nullopt},
    {"crlf", "one\r\nmine\r\n", "one\r\ntheirs\r\n", std::nullopt},
    {"bom", kBom + "one\nmine\n", kBom + "one\ntheirs\n", std::nullopt},
    {"bom and crlf, no final line end", kBom + "one\r\nmine", kBom + "one\r\ntheirs", std::nullopt},
    {"big5 copy", "one\nmine\n", "\xA4\xA4\xA4\xE5 theirs\n", NoMerge::CopyNotText},
    {"latin-1 copy", "caf\xC3\xA9\n", "caf\xE9\r\n", NoMerge::CopyNotText},
    {"big5 note", "\xA4\xA4\xA4\xE5 mine\n", "one\ntheirs\n", NoMerge::NoteNotText},
    {"binary", kPng + "mine", kPng + "theirs", NoMerge::NoteNotText},
};

class ConflictChoices : public testing::AppFixture {
protected:
    // With the desktop trash off, replaced files land in the app's own trash folder, where
    // trashed() can read them back.
    void SetUp() override {
        AppFixture::SetUp();
        app->settings.use_os_trash = false;
    }
    // Loading ends some time after the window is opened, so the app is run until the list is
    // there. The reference points into app->conflicts_view and must not be used after
    // reset_folder(), which clears that view.
    ConflictsWindow& open_window() {
        app->open_conflicts();
        drain_until([&] { return app->conflicts_view && !app->conflicts_view->loading; });
        EXPECT_TRUE(app->conflicts_view && !app->conflicts_view->loading);
        return *app->conflicts_view;
    }
    // The note and its copy in the folder "w", the window open on the copy.
    ConflictsWindow& open_window_on(const Contents& c) {
        write("w/n.txt", c.note);
        write("w/" + kCopyName, c.copy);
        auto& w = open_window();
        EXPECT_EQ(w.copies.size(), 1u);
        select_copy(w, 0, paths.notes_dir);
        return w;
    }
    // The index is the copy's place in the window's list. The action goes straight to carry_out(),
    // past the buttons, so a test can also ask for a choice that the window would not offer.
    void choose(ConflictAction action, std::size_t index = 0) {
        carry_out(*app, {std::make_pair(index, std::move(action)), std::nullopt});
    }
    // Gathers the app's trash by file name and exact bytes, leaving out the folders. Two files of
    // the same name both count, as the map allows duplicates. A trash folder that does not exist
    // sets the error code and gives an empty result, which is what "nothing was trashed" looks
    // like.
    Trash trashed() const {
        Trash out;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(app->manager.trash, ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->is_regular_file()) {
                std::ifstream in(it->path(), std::ios::binary);
                out.emplace(it->path().filename().string(),
                            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
        return out;
    }
    // Every name in a folder of the notes folder, hidden ones included.
    std::vector<std::string> names_in(const std::string& folder) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(note_path(folder))) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The tables run all their rows in one app. Without this, files, trashed versions, the loaded
    // list or an open dialog of one row would count in the next.
    void reset_folder() {
        fs::remove_all(paths.notes_dir / "w");
        fs::remove_all(app->manager.trash);
        app->conflicts_view.reset();
        app->dialog.close();
    }
};

TEST_F(ConflictChoices, KeepingAVersionKeepsItsBytesAndTrashesWhatItReplaces) {
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        open_window_on(c);
        choose(conflict_action::KeepOther{});
        EXPECT_FALSE(app->dialog.is_open());
        EXPECT_EQ(read("w/n.txt"), c.copy);
        // This device's version and the copy are both in the trash; no
        // temporary file or folder is left beside the note.
        EXPECT_EQ(trashed(), (Trash{{"n.txt", c.note}, {kCopyName, c.copy}}));
        EXPECT_EQ(names_in("w"), (std::vector<std::string>{"n.txt"}));
        EXPECT_TRUE(app->conflicts_view->copies.empty());
        reset_folder();

        open_window_on(c);
        choose(conflict_action::KeepLocal{});
        EXPECT_EQ(read("w/n.txt"), c.note);
        EXPECT_EQ(trashed(), (Trash{{kCopyName, c.copy}}));
        EXPECT_EQ(names_in("w"), (std::vector<std::string>{"n.txt"}));
        reset_folder();

        open_window_on(c);
        choose(conflict_action::KeepBoth{});
        EXPECT_EQ(read("w/n.txt"), c.note);
        EXPECT_EQ(read("w/" + kCopyName), c.copy);
        EXPECT_TRUE(trashed().empty());
        reset_folder();
    }
}

TEST_F(ConflictChoices, TheReplacedVersionGoesToTheDesktopTrashWhenTheSettingSaysSo) {
    Trash desktop;
    // Takes the place of the desktop's trash. The bytes have to be read before the file is
    // removed, and it must be removed, because the folder is expected to hold the note alone
    // afterwards.
    app->manager.system_trash = [&](const fs::path& p) -> Status {
        std::ifstream in(p, std::ios::binary);
        desktop.emplace(p.filename().string(),
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        fs::remove(p);
        return {};
    };
    app->settings.use_os_trash = true;
    open_window_on(kContents[4]);  // a Big5 copy
    choose(conflict_action::KeepOther{});
    EXPECT_EQ(read("w/n.txt"), kContents[4].copy);
    EXPECT_EQ(desktop, (Trash{{"n.txt", kContents[4].note}, {kCopyName, kContents[4].copy}}));
    // The two kinds of trash exclude each other: what went to the desktop must not turn up in the
    // app's own folder as well.
    EXPECT_TRUE(trashed().empty());
    EXPECT_EQ(names_in("w"), (std::vector<std::string>{"n.txt"}));
}

// There is no version to replace, so the copy is simply given the note's name and nothing goes to
// the trash. The missing note is the reason given against merging for every row, even where the
// copy is not text either.
TEST_F(ConflictChoices, KeepOtherWithoutTheNoteGivesTheCopyItsNameAsItIs) {
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        write("w/" + kCopyName, c.copy);
        auto& w = open_window();
        select_copy(w, 0, paths.notes_dir);
        EXPECT_EQ(w.no_merge, NoMerge::NoOriginal);
        choose(conflict_action::KeepOther{});
        EXPECT_EQ(read("w/n.txt"), c.copy);
        EXPECT_EQ(names_in("w"), (std::vector<std::string>{"n.txt"}));
        EXPECT_TRUE(trashed().empty());
        reset_folder();
    }
}

TEST_F(ConflictChoices, MergeIsOfferedForTextOnlyAndSaysWhyNot) {
    for (const Contents& c : kContents) {
        SCOPED_TRACE(c.name);
        auto& w = open_window_on(c);
        EXPECT_EQ(w.no_merge, c.no_merge);
        // The same field drives three things that must agree: whether the Merge button is there,
        // the reason shown in its place, and whether start_merge() fills the merge editor.
        const auto buttons = action_buttons(!w.no_merge);
        EXPECT_EQ(std::count(buttons.begin(), buttons.end(), ActionButton::Merge), c.no_merge ? 0 : 1);
        const std::optional<i18n::Text> why = no_merge_reason(w.no_merge);
        EXPECT_EQ(why, c.no_merge == NoMerge::NoteNotText    ? std::optional(i18n::Text::MergeNeedsTextHere)
                       : c.no_merge == NoMerge::CopyNotText ? std::optional(i18n::Text::MergeNeedsTextOther)
                                                            : std::nullopt);
        start_merge(w, config::Language::En);
        EXPECT_EQ(w.merge_text.has_value(), !c.no_merge);
        if (!c.no_merge) {
            // Taking the other side in the merge editor gives the copy's
            // bytes: the mark and the line ends come back as they were.
            choose(conflict_action::SaveMerged{w.texts->second});
            EXPECT_EQ(read("w/n.txt"), c.copy);
            EXPECT_FALSE(exists("w/" + kCopyName));
            EXPECT_EQ(trashed(), (Trash{{"n.txt", c.note}, {kCopyName, c.copy}}));
        } else {
            // Never written as text, not even when a merge is asked for.
            choose(conflict_action::SaveMerged{"text"});
            // The refusal is made when the choice is carried out, not just by hiding the button.
            // Both files stay as they were, and the copy stays in the list, so another choice can
            // still be made.
            EXPECT_EQ(read("w/n.txt"), c.note);
            EXPECT_EQ(read("w/" + kCopyName), c.copy);
            auto* message = dialog_as<dialogs::kind::Message>();
            ASSERT_NE(message, nullptr);
            EXPECT_NE(message->text.find("is not UTF-8 text"), std::string::npos) << message->text;
            EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
        }
        reset_folder();
    }
}

// The merged text reaches SaveMerged without a mark and perhaps with mixed line ends, and the note
// decides how it is written. In the "crlf" row the bare "\n" after "mine" and after "typed here"
// becomes "\r\n", while the "\r\n" already there is not doubled. A mark found only on the copy is
// dropped.
TEST_F(ConflictChoices, AMergeKeepsTheNotesMarkAndLineEnds) {
    struct Case {
        const char* name;
        std::string note, copy, merged, want;
    } cases[] = {
        // Lines typed in the editor end in "\n" only; in a note whose lines
        // end in "\r\n" they end so too.
        {"crlf", "one\r\nmine\r\n", "one\r\ntheirs\r\n", "one\r\nmine\ntyped here\ntheirs\r\n",
         "one\r\nmine\r\ntyped here\r\ntheirs\r\n"},
        {"lf", "one\nmine\n", "one\ntheirs\n", "one\nmine\ntheirs\n", "one\nmine\ntheirs\n"},
        // The merge replaces the note, so the note's mark decides.
        {"mark on the note", kBom + "one\n", "two\n", "one\ntwo\n", kBom + "one\ntwo\n"},
        {"mark on the copy", "one\n", kBom + "two\n", "one\ntwo\n", "one\ntwo\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto& w = open_window_on({k.name, k.note, k.copy, std::nullopt});
        ASSERT_FALSE(w.no_merge);
        choose(conflict_action::SaveMerged{k.merged});
        EXPECT_EQ(read("w/n.txt"), k.want);
        reset_folder();
    }
}

// Repeats bytes, not characters: 60 times a 3-byte character gives 180 bytes. A count of zero or
// less gives an empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.append(s);
    return out;
}

// Copies whose names, once parsed, point at another note that exists: the
// conflicts row pairs each with its own note, in the window and in what the
// choices write.
TEST_F(ConflictChoices, ACopyIsPairedWithItsOwnNoteWhateverItsName) {
    const std::string stamp = "20261215_100405";
    // The names mislead in two ways. A long note name may not fit whole into the copy's name, and
    // a device label may hold "_conflict_" itself, so that "pc_conflict_2" puts the marker into
    // the name twice.
    struct Case {
        const char* name;
        std::string note;
        std::string device;
    } cases[] = {
        {"long note name", repeat("\xE6\xB8\xAC", 60) + ".txt", "Lab Mac"},
        {"long label holding the marker", "plan.txt", repeat("d", 120) + "_conflict_" + repeat("e", 60)},
        {"label holding the marker", "plan.txt", "pc_conflict_2"},
        {"long note name and long label", repeat("\xE6\xB8\xAC", 64) + ".txt", "Lab Mac of " + repeat("e", 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = "w/" + notes::paths::conflict_name(c.note, c.device, stamp);
        // The name still tells which device the copy came from.
        std::string label = c.device.substr(0, 24);
        std::replace(label.begin(), label.end(), ' ', '-');
        EXPECT_NE(copy.find("_conflict_" + label), std::string::npos) << copy;
        const std::string note = "w/" + c.note;
        // The first two characters, "w/", are cut off because the parser is given a bare file
        // name. The result is the note that the name alone would point to, and a file is created
        // there to catch a choice that writes to the wrong one.
        const std::string named = "w/" + *sync::conflict::original_name(copy.substr(2));
        ASSERT_NE(named, note) << "the name must mislead";
        write(note, "mine\n");
        write(copy, "\xA4\xA4 theirs\r\n");
        write(named, "another note\n");
        testing::WorkerProbe probe(*app);
        // This row is what ties the copy to its real note. Its id, 9, is the one the worker must
        // be told to resolve later.
        app->sync_view.status()->write([&](sync::status::SyncStatus& s) {
            s.conflicts = {{.id = 9, .kind = "edit_edit", .path = note, .copy_path = copy}};
        });
        auto& w = open_window();
        // Choices take a place in the list, so the copy is looked up by its path and no order of
        // the list is assumed.
        const auto at = std::find_if(w.copies.begin(), w.copies.end(),
                                     [&](const ConflictCopy& k) { return k.path.str() == copy; });
        ASSERT_NE(at, w.copies.end());
        const std::size_t index = static_cast<std::size_t>(at - w.copies.begin());
        select_copy(w, index, paths.notes_dir);
        ASSERT_TRUE(w.texts);
        EXPECT_EQ(w.texts->first, "mine\n");

        // Three things must follow: the right note gets the copy's bytes, the note that the name
        // points to is left alone, and the worker is told once that row 9 is resolved.
        choose(conflict_action::KeepOther{}, index);
        EXPECT_EQ(read(note), "\xA4\xA4 theirs\r\n");
        EXPECT_EQ(read(named), "another note\n");
        std::vector<std::int64_t> resolved;
        for (auto& cmd : probe.take())
            if (auto* r = std::get_if<sync::worker::command::ResolveConflict>(&cmd)) resolved.push_back(r->id);
        EXPECT_EQ(resolved, (std::vector<std::int64_t>{9}));

        // With its note gone, the copy takes the note's name, not the one
        // its own name points at.
        fs::remove(note_path(note));
        write(copy, "theirs again\n");
        auto& again = open_window();
        const auto found = std::find_if(again.copies.begin(), again.copies.end(),
                                        [&](const ConflictCopy& k) { return k.path.str() == copy; });
        ASSERT_NE(found, again.copies.end());
        // The note is missing, so there is no original to show. The copy must still know which
        // name to take, and that name comes from the row.
        EXPECT_FALSE(found->original);
        choose(conflict_action::KeepOther{}, static_cast<std::size_t>(found - again.copies.begin()));
        EXPECT_EQ(read(note), "theirs again\n");
        EXPECT_EQ(read(named), "another note\n");
        EXPECT_FALSE(exists(copy));
        reset_folder();
    }
}

// A note renamed, or its folder moved, in the window after the sync kept
// both versions: the conflicts row follows in sync.db and in what the
// window reads, so the copy is still paired with its note, Merge is
// offered, and keeping the other version replaces the moved note instead of
// bringing back a note at the old place.
TEST_F(ConflictChoices, RowsFollowARenameOrFolderMoveMadeInTheWindow) {
    // move is the action taken in the window; note and copy are the paths expected after it.
    struct Case {
        const char* name;
        std::function<void(app::VelmApp&)> move;
        std::string note;
        std::string copy;
    };
    const Case cases[] = {
        {"rename",
         [](app::VelmApp& a) {
             // The answer "final" has no extension, yet the note becomes "final.txt". The copy
             // keeps its old name, which still reads as a copy of "n.txt", so after the rename
             // only the row can lead to the right note.
             dialogs::kind::NamePrompt r{dialogs::target::Rename{*notes::paths::RelPath::parse("w/n.txt")}, "Rename",
                                         "New name:", "final"};
             EXPECT_TRUE(dialogs::answer_name_prompt(a, r));
         },
         "w/final.txt", "w/" + kCopyName},
        {"folder move", [](app::VelmApp& a) { a.move_item(*notes::paths::RelPath::parse("w"), *notes::paths::RelPath::parse("g")); },
         "g/w/n.txt", "g/w/" + kCopyName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("w/n.txt", "one\nmine\n");
        write("w/" + kCopyName, "one\ntheirs \xF0\x9F\x98\x80\n");
        // The folder move needs its target to exist beforehand.
        fs::create_directories(note_path("g"));
        // Opens the same database file that the app uses, so reading the rows again after the move
        // shows what the app itself stored there.
        auto db = sync::database::open(paths.internal_dir / config::kSyncDbName);
        ASSERT_TRUE(db) << db.error().full();
        ASSERT_TRUE(sync::database::add_conflict(*db, "edit_edit", *notes::paths::RelPath::parse("w/n.txt"),
                                                 notes::paths::RelPath::parse("w/" + kCopyName), "both", "pc"));
        auto stored = sync::database::open_conflicts(*db);
        ASSERT_TRUE(stored && stored->size() == 1u);
        // The window reads its rows from the shared status, so the stored row is put there too.
        // The move has to change it in both places.
        app->sync_view.status()->write([&](sync::status::SyncStatus& s) { s.conflicts = *stored; });

        c.move(*app);
        ASSERT_TRUE(exists(c.note));
        auto rows = sync::database::open_conflicts(*db);
        ASSERT_TRUE(rows && rows->size() == 1u);
        EXPECT_EQ((*rows)[0].path, c.note);
        EXPECT_EQ((*rows)[0].copy_path, c.copy);

        auto& w = open_window();
        const auto at = std::find_if(w.copies.begin(), w.copies.end(),
                                     [&](const ConflictCopy& k) { return k.path.str() == c.copy; });
        ASSERT_NE(at, w.copies.end());
        ASSERT_TRUE(at->original);
        EXPECT_EQ(at->original->str(), c.note);
        const std::size_t index = static_cast<std::size_t>(at - w.copies.begin());
        select_copy(w, index, paths.notes_dir);
        EXPECT_EQ(w.no_merge, std::nullopt);
        ASSERT_TRUE(w.texts);
        EXPECT_EQ(w.texts->first, "one\nmine\n");

        choose(conflict_action::KeepOther{}, index);
        EXPECT_EQ(read(c.note), "one\ntheirs \xF0\x9F\x98\x80\n");
        EXPECT_FALSE(exists(c.copy));
        // Had the choice gone by the old path, a second note would have appeared here while the
        // moved one kept its old text.
        EXPECT_FALSE(exists("w/n.txt"));
        // The row is closed by hand, as the next pass expects to find exactly one open row. The
        // folder "g" is removed here too, because reset_folder() clears just "w".
        ASSERT_TRUE(sync::database::resolve_conflict(*db, (*rows)[0].id));
        fs::remove_all(note_path("g"));
        reset_folder();
    }
}

TEST(OpenNoteGuard, AsksWhenTheChoiceClosesOrReplacesTheNoteWithEdits) {
    const auto p = [](const char* s) { return *notes::paths::RelPath::parse(s); };
    // The fields are the copy, the note if it exists, and the path the note has or would have. The
    // second value below is the same copy with its note gone.
    const ConflictCopy with_note{p("n_conflict_pc_1.txt"), p("n.txt"), p("n.txt")};
    const ConflictCopy without_note{p("n_conflict_pc_1.txt"), std::nullopt, p("n.txt")};
    using G = OpenNoteGuard;
    struct Row {
        const char* open;  // the note with unsaved edits ("" for none)
        G keep_local, keep_other, keep_both, merged;
    };
    // With the copy itself open, all four choices ask first. With the note open, KeepOther and
    // SaveMerged would replace the text being edited, so they ask, while KeepLocal and KeepBoth
    // leave the note's file alone and are Blocked.
    const Row with[] = {
        {"", G::Free, G::Free, G::Free, G::Free},
        {"n_conflict_pc_1.txt", G::AskFirst, G::AskFirst, G::AskFirst, G::AskFirst},
        {"n.txt", G::Blocked, G::AskFirst, G::Blocked, G::AskFirst},
        {"other.txt", G::Free, G::Free, G::Free, G::Free},
    };
    // With no note paired to the copy, edits in a document named "n.txt" hold back none of the
    // choices.
    const Row without[] = {
        {"n_conflict_pc_1.txt", G::AskFirst, G::AskFirst, G::AskFirst, G::AskFirst},
        {"n.txt", G::Free, G::Free, G::Free, G::Free},
    };
    const auto check = [&](const ConflictCopy& copy, const Row& r) {
        SCOPED_TRACE(r.open);
        // An empty name stands for no unsaved edits and becomes an empty optional, since it is not
        // a path to parse.
        const auto open = *r.open ? std::optional(p(r.open)) : std::nullopt;
        EXPECT_EQ(open_note_guard(conflict_action::KeepLocal{}, copy, open), r.keep_local);
        EXPECT_EQ(open_note_guard(conflict_action::KeepOther{}, copy, open), r.keep_other);
        EXPECT_EQ(open_note_guard(conflict_action::KeepBoth{}, copy, open), r.keep_both);
        EXPECT_EQ(open_note_guard(conflict_action::SaveMerged{"x"}, copy, open), r.merged);
    };
    for (const Row& r : with) check(with_note, r);
    for (const Row& r : without) check(without_note, r);
}

TEST_F(ConflictChoices, OpenCopyWithUnsavedEditsAndNoNoteIsAskedAboutFirst) {
    const std::string copy = "w/" + kCopyName;
    write(copy, "theirs");
    auto& w = open_window();
    ASSERT_EQ(w.copies.size(), 1u);
    ASSERT_FALSE(w.copies[0].original);
    select_copy(w, 0, paths.notes_dir);
    // The file on disk still says "theirs", and the longer text exists only in the open document.
    // Each check below can therefore tell whether something was written.
    edit(copy, "theirs", "theirs and typed");

    const ConflictAction actions[] = {conflict_action::KeepBoth{}, conflict_action::KeepLocal{},
                                      conflict_action::KeepOther{}};
    // Cancelling has to leave the file, the typed text and the list as they were, which is also
    // why the loop can try the next choice without setting anything up again.
    for (const ConflictAction& action : actions) {
        SCOPED_TRACE(action.index());
        choose(action);
        auto* asked = dialog_as<dialogs::kind::UnsavedChanges>();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(read(copy), "theirs");
        ASSERT_TRUE(app->document.doc() && app->document.doc()->dirty);
        // Cancel: nothing happens.
        const auto d = *asked;
        // The question was copied first, because closing the dialog drops the object that asked
        // points to, and the answer still needs its contents.
        app->dialog.close();
        dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::Cancel);
        EXPECT_EQ(read(copy), "theirs");
        EXPECT_EQ(app->document.doc()->text, "theirs and typed");
        EXPECT_EQ(app->conflicts_view->copies.size(), 1u);
    }

    // Save: the typed text is written first, then the copy takes the
    // note's name with it.
    choose(conflict_action::KeepOther{});
    const auto d = *dialog_as<dialogs::kind::UnsavedChanges>();
    app->dialog.close();
    dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::Save);
    EXPECT_FALSE(app->dialog.is_open());
    // Finding the typed text under the note's name proves the order: had the copy been renamed
    // before it was saved, the note would hold just "theirs".
    EXPECT_EQ(read("w/n.txt"), "theirs and typed");
    EXPECT_FALSE(exists(copy));
    // The open document was the copy, whose path no longer exists, so it is closed.
    EXPECT_FALSE(app->document.doc());
    EXPECT_TRUE(app->conflicts_view->copies.empty());
}

// Here the note itself is open, and KeepOther replaces it. Nothing is written until the question
// is answered. DontSave gives up "typed" and carries the choice through without asking a second
// time.
TEST_F(ConflictChoices, OpenNoteWithUnsavedEditsIsAskedAboutAndDontSaveGoesOn) {
    const Contents& c = kContents[1];  // CRLF
    open_window_on(c);
    edit("w/n.txt", c.note, "typed");
    choose(conflict_action::KeepOther{});
    auto* asked = dialog_as<dialogs::kind::UnsavedChanges>();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(read("w/n.txt"), c.note);
    const auto d = *asked;
    app->dialog.close();
    dialogs::answer_unsaved(*app, d, dialogs::UnsavedAnswer::DontSave);
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(read("w/n.txt"), c.copy);
    // Unlike the copy in the test before, the note still exists under its path, so it stays open.
    // It must be loaded again and count as unchanged, or a later save would put the old text back
    // over the version just kept.
    ASSERT_TRUE(app->document.doc());
    EXPECT_FALSE(app->document.doc()->dirty);
    EXPECT_NE(app->document.doc()->text.find("theirs"), std::string::npos);  // the open note shows the kept version
}

}  // namespace
}  // namespace velmora::ui::conflicts
