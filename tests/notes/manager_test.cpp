/*
 * Exercises NoteManager against real files in a temporary folder: creating, saving, reading,
 * renaming, moving and deleting notes, and recovery after a crash. The Manager fixture gives the
 * manager a journal that writes into a Recorded kept by the fixture, so a test can compare the
 * disk with the moves reported. Manager, journal and fixture share one mutex. Tests lay out files
 * with write_file, call the manager with relative paths, then check the returned path or error
 * text and the bytes left behind. The crash tests run the storage clean-up before checking, as
 * that step brings a half-renamed item back.
 */
#include "notes/manager.hpp"

#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "notes/storage.hpp"
#include "support/crash.hpp"
#include "support/temp_dir.hpp"
#include "utils/hash.hpp"

namespace velmora::notes::manager {
namespace {

namespace fs = std::filesystem;
using paths::RelPath;
using test::read_file;
using test::write_file;

// The parse result is dereferenced without a test, so s must be a path that RelPath::parse
// accepts: relative, not empty, without "." or ".." parts.
RelPath rp(std::string_view s) { return *RelPath::parse(s); }

struct Recorded {
    std::vector<std::pair<std::string, std::string>> moves;
    // Starts out true and is only ever cleared, so it says nothing unless a move was recorded as
    // well; check moves first.
    bool lock_was_held = true;
};

// Copies each reported move into a Recorded that it does not own. The manager owns the journal
// itself, so the results have to live outside it for a test to read them.
class RecordingJournal : public MoveJournal {
public:
    RecordingJournal(Recorded& out, IoLock lock) : out_(out), lock_(std::move(lock)) {}
    void record_move(const RelPath& from, const RelPath& to) override {
        out_.moves.emplace_back(from.str(), to.str());
        if (lock_->try_lock()) {
            out_.lock_was_held = false;
            lock_->unlock();
        }
    }

private:
    Recorded& out_;
    IoLock lock_;
};

// Member order matters here. The journal and the lock are declared before mgr because its
// initialiser uses both, and since members are destroyed in reverse order, the Recorded outlives
// the RecordingJournal that refers to it.
class Manager : public ::testing::Test {
protected:
    Manager()
        : lock(std::make_shared<std::mutex>()),
          mgr(tmp / "Notes", tmp / "Internal/Trash", lock, std::make_unique<RecordingJournal>(journal, lock)) {
        EXPECT_TRUE(mgr.ensure_root().ok());
    }
    fs::path at(std::string_view rel) const { return mgr.root / rel; }
    std::vector<std::string> top_level() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(mgr.root)) out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, so the names are sorted by bytes to allow
        // comparison with a literal list; "A.txt" comes before "a.txt".
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir tmp;
    Recorded journal;
    IoLock lock;
    NoteManager mgr;
};

// Turns a result into one comparable string. Success gives "<ok>", so a refusal that did not
// happen shows up as a text mismatch instead of an access to an error that is not there.
template <class T>
std::string error_of(const Result<T>& r) {
    return r.ok() ? "<ok>" : r.error().full();
}

// The rows run in order in one root, next to an existing IDEAS.TXT. The typed name is trimmed and
// gets ".txt" if it has no extension, and only then checked, which is why the error for ".plan"
// speaks of ".plan.txt". "plan.2024" already has an extension and stays as it is. Clashes ignore
// case, and the message shows the spelling asked for.
TEST_F(Manager, CreateNoteNamesAndRefusals) {
    write_file(at("IDEAS.TXT"), "");
    struct Case {
        const char* name;
        const char* want;  // the new path, or the error
    } cases[] = {
        {" notes ", "notes.txt"},
        {"plan.2024", "plan.2024"},
        {"a.md", "a.md"},
        {".plan", "names starting with '.' or temporary names are not allowed: .plan.txt"},
        {"a/b", "invalid name: a/b.txt"},
        {"con", "invalid name: con.txt"},
        {"Ideas", "\"Ideas.txt\" already exists"},
        {"ideas.txt", "\"ideas.txt\" already exists"},
    };
    for (const auto& c : cases) {
        auto r = mgr.create_note(std::nullopt, c.name);
        EXPECT_EQ(r.ok() ? r->str() : r.error().full(), c.want) << c.name;
    }
    EXPECT_EQ(read_file(at("notes.txt")), "");
    EXPECT_EQ(read_file(at("IDEAS.TXT")), "");
}

TEST_F(Manager, CreateInFolderAndFolderClash) {
    auto f = mgr.create_folder(std::nullopt, " Work ");
    ASSERT_TRUE(f.ok()) << error_of(f);
    EXPECT_EQ(f->str(), "Work");
    auto n = mgr.create_note(*f, "plan");
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->str(), "Work/plan.txt");
    EXPECT_TRUE(fs::is_regular_file(at("Work/plan.txt")));

    // A plain file blocks a folder of the same name too, again ignoring case: "WORK2" is refused
    // because the file "work2" is there.
    write_file(at("work2"), "file");
    EXPECT_EQ(error_of(mgr.create_folder(std::nullopt, "WORK2")), "\"WORK2\" already exists");
    EXPECT_EQ(error_of(mgr.create_folder(std::nullopt, "x.")), "invalid name: x.");
    EXPECT_EQ(error_of(mgr.create_folder(std::nullopt, "~$lock")),
              "names starting with '.' or temporary names are not allowed: ~$lock");
    // A failure of the file system names the folder it could not make.
    EXPECT_TRUE(error_of(mgr.create_folder(rp("work2"), "inner"))
                    .starts_with("creating folder " + at("work2").string() + ": "))
        << error_of(mgr.create_folder(rp("work2"), "inner"));
}

// The flag passed to save asks for a byte order mark. The hash covers the three mark bytes plus
// "hello", eight bytes in all, while read hands back the text without the mark and reports it in
// had_bom. Save, disk_hash and read must agree on the hash, or an unchanged note would look
// changed.
TEST_F(Manager, SaveReturnsTheHashOfTheBytesWritten) {
    auto n = mgr.create_note(std::nullopt, "a");
    ASSERT_TRUE(n.ok());
    auto h = mgr.save(*n, "hello", true);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(*h, utils::sha256_hex("\xEF\xBB\xBFhello"));
    EXPECT_EQ(mgr.disk_hash(*n), *h);
    auto back = mgr.read(*n);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->text, "hello");
    EXPECT_TRUE(back->had_bom);
    EXPECT_EQ(back->sha256, *h);

    // A folder and a missing path both give an empty result, not a hash of nothing.
    fs::create_directories(at("dir"));
    EXPECT_FALSE(mgr.disk_hash(rp("dir")));
    EXPECT_FALSE(mgr.disk_hash(rp("missing.txt")));
}

// A save must carry over the mode of the existing file. If the new content arrived in a file with
// default permissions, a note readable by its owner alone could become readable by others.
TEST_F(Manager, SaveKeepsAPrivateNotePrivate) {
    write_file(at("p.txt"), "x");
    fs::permissions(at("p.txt"), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(mgr.save(rp("p.txt"), "y", false).ok());
    struct stat st;
    ASSERT_EQ(::stat(at("p.txt").c_str(), &st), 0);
    // st_mode also holds the file type, so the mask keeps just the nine permission bits before the
    // comparison with 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The journal must hear of one move, "a.txt" to "A.txt". The temporary name in between is an
// internal step: a second entry, or one naming it, would fail here, and the directory listing
// shows that nothing is left under it.
TEST_F(Manager, RenameCaseOnlyGoesThroughATemporaryName) {
    write_file(at("a.txt"), "content");
    auto r = mgr.rename(rp("a.txt"), "A.txt");
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_EQ(r->str(), "A.txt");
    EXPECT_EQ(top_level(), std::vector<std::string>{"A.txt"});
    EXPECT_EQ(read_file(at("A.txt")), "content");
    ASSERT_EQ(journal.moves.size(), 1u);
    EXPECT_EQ(journal.moves[0], std::make_pair(std::string("a.txt"), std::string("A.txt")));
    EXPECT_TRUE(journal.lock_was_held);
}

TEST_F(Manager, RenameToTheSameNameDoesNothing) {
    write_file(at("a.txt"), "content");
    // The new name is trimmed before it is compared with the old one, so " a.txt " counts as the
    // same name. The call succeeds but leaves the journal empty, since nothing moved.
    auto r = mgr.rename(rp("a.txt"), " a.txt ");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->str(), "a.txt");
    EXPECT_TRUE(journal.moves.empty());
}

// A rename onto "B.txt" is refused because of "b.txt", even on a file system that could hold both.
// None of the three refusals may reach the journal, as it would then record a move that did not
// take place.
TEST_F(Manager, RenameNeverReplaces) {
    write_file(at("a.txt"), "A");
    write_file(at("b.txt"), "B");
    EXPECT_EQ(error_of(mgr.rename(rp("a.txt"), "B.txt")), "\"B.txt\" already exists in the destination");
    EXPECT_EQ(read_file(at("a.txt")), "A");
    EXPECT_EQ(read_file(at("b.txt")), "B");
    EXPECT_EQ(error_of(mgr.rename(rp("gone.txt"), "c.txt")), "gone.txt no longer exists");
    EXPECT_EQ(error_of(mgr.rename(rp("a.txt"), ".c")),
              "names starting with '.' or temporary names are not allowed: .c");
    EXPECT_TRUE(journal.moves.empty());
}

TEST_F(Manager, FailedCaseOnlyRenameIsRolledBack) {
    // On a case-sensitive file system "A.txt" can be a different note; a
    // case-only rename of "a.txt" must neither replace it nor lose "a.txt".
    write_file(at("a.txt"), "small a");
    write_file(at("A.txt"), "capital A");
    auto r = mgr.rename(rp("a.txt"), "A.txt");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(read_file(at("a.txt")), "small a");
    EXPECT_EQ(read_file(at("A.txt")), "capital A");
    // Listing the whole folder also shows that the item came back from its temporary name: a
    // leftover would appear as a third entry.
    EXPECT_EQ(top_level(), (std::vector<std::string>{"A.txt", "a.txt"}));
    EXPECT_TRUE(journal.moves.empty());
}

// Every file below a folder (recursively, hidden names included) with its bytes.
std::map<std::string, std::string> files_below(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // Only regular files are collected, so an empty folder leaves no trace in the map. Comparing
    // two maps therefore checks paths and bytes but not empty directories.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = read_file(e.path());
    return out;
}

// A case-only rename parks the item under a temporary name, and a crash at that moment leaves it
// there. The clean-up has to tell such a parked item, which must come back under the new name,
// from the remains of an atomic write, which must go. For "plan.txt" to "Plan.txt" the root ends
// with "Plan.txt" and "keep.txt" and without the "partial" file. The folder case checks that
// nested and hidden files travel along.
TEST_F(Manager, ACrashHalfWayThroughACaseOnlyRenameLosesNothing) {
    const struct {
        const char* what;
        const char* item;
        const char* new_name;
        std::map<std::string, std::string> before;
        std::map<std::string, std::string> after;
    } cases[] = {
        {"a note", "plan.txt", "Plan.txt", {{"plan.txt", "the plan"}, {"keep.txt", "k"}},
         {{"Plan.txt", "the plan"}, {"keep.txt", "k"}}},
        {"a folder of notes", "work", "Work",
         {{"work/a.txt", "A"}, {"work/sub/b.txt", "B"}, {"work/.git/HEAD", "ref"}},
         {{"Work/a.txt", "A"}, {"Work/sub/b.txt", "B"}, {"Work/.git/HEAD", "ref"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty root, otherwise the files of the previous one would turn
        // up in the comparison with c.after.
        fs::remove_all(mgr.root);
        for (const auto& [rel, bytes] : c.before) write_file(at(rel), bytes);
        // A temporary file of an atomic write that a crash left behind.
        write_file(at(std::string(storage::TEMP_PREFIX) + "0123456789abcdef0123456789abcdef"), "partial");

        ASSERT_TRUE(test::crashed_while_parked([&] { (void)mgr.rename(rp(c.item), c.new_name); }));

        // The next start: the notes folder's clean-up, then a fresh manager.
        storage::cleanup_temp_files(mgr.root);
        NoteManager again(mgr.root, tmp / "Internal/Trash", lock);
        EXPECT_EQ(files_below(again.root), c.after);
        // is_empty throws on a path that does not exist, so the directory test has to come first.
        // Either state shows that nothing was sent to the app's trash during recovery.
        EXPECT_TRUE(fs::is_directory(tmp / "Internal/Trash") == false || fs::is_empty(tmp / "Internal/Trash"));
    }
}

// Recovery must not overwrite a note written after the crash. The newer file keeps "Plan.txt" and
// the parked one gets a number before its extension, "Plan (2).txt", so both contents survive.
TEST_F(Manager, AParkedItemWhoseNewNameWasTakenMeanwhileTakesAFreeOne) {
    write_file(at("plan.txt"), "the plan");
    ASSERT_TRUE(test::crashed_while_parked([&] { (void)mgr.rename(rp("plan.txt"), "Plan.txt"); }));
    write_file(at("Plan.txt"), "written meanwhile");
    storage::cleanup_temp_files(mgr.root);
    EXPECT_EQ(files_below(mgr.root),
              (std::map<std::string, std::string>{{"Plan (2).txt", "the plan"}, {"Plan.txt", "written meanwhile"}}));
}

// An empty target stands for the root. Both refusals ignore case: "a" into "A/B" counts as a move
// into itself, and "A/x.txt" into "a" as a move to where it already is. Moving "x.txt" to the root
// is refused for the second reason, as that is its parent.
TEST_F(Manager, MoveIntoRefusals) {
    fs::create_directories(at("a/b"));
    write_file(at("x.txt"), "x");
    write_file(at("A/x.txt"), "x");
    const struct {
        const char* item;
        std::optional<const char*> target;
        const char* error;
    } cases[] = {
        {"a", "a/b", "cannot move a folder into itself"},
        {"a", "a", "cannot move a folder into itself"},
        {"a", "A/B", "cannot move a folder into itself"},
        {"x.txt", std::nullopt, "source and destination are the same"},
        {"A/x.txt", "a", "source and destination are the same"},
    };
    for (const auto& c : cases) {
        std::optional<RelPath> target;
        if (c.target) target = rp(*c.target);
        EXPECT_EQ(error_of(mgr.move_into(rp(c.item), target)), c.error) << c.item;
    }
    EXPECT_TRUE(journal.moves.empty());
}

TEST_F(Manager, MoveIntoFolderAndBack) {
    write_file(at("x.txt"), "x");
    write_file(at("Dir/sub/y.txt"), "y");
    auto m = mgr.move_into(rp("x.txt"), rp("Dir/sub"));
    ASSERT_TRUE(m.ok()) << error_of(m);
    EXPECT_EQ(m->str(), "Dir/sub/x.txt");
    auto f = mgr.move_into(rp("Dir/sub"), std::nullopt);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(read_file(at("sub/x.txt")), "x");
    EXPECT_EQ(read_file(at("sub/y.txt")), "y");
    write_file(at("Dir/X.TXT"), "other");
    EXPECT_EQ(error_of(mgr.move_into(rp("sub/x.txt"), rp("Dir"))), "\"x.txt\" already exists in the destination");
    EXPECT_EQ(read_file(at("Dir/X.TXT")), "other");
    // Moving a folder makes one entry, "Dir/sub" to "sub", and not one for each note inside. The
    // refused third move adds none.
    ASSERT_EQ(journal.moves.size(), 2u);
    EXPECT_EQ(journal.moves[1], std::make_pair(std::string("Dir/sub"), std::string("sub")));
}

// A window that has not caught up with a rename of a folder's letter case
// moves a note into the old spelling: the note joins the folder as it is
// spelled now, and the journal records where it went. A new folder is
// made only where no spelling of it exists.
TEST_F(Manager, AMoveIntoAFolderUnderAnotherSpellingJoinsTheFolderThatIsThere) {
    const struct {
        const char* what;
        std::vector<const char*> folders;  // on disk before the move
        const char* target;                // as the window asks
        const char* lands;                 // where the note ends
    } cases[] = {
        {"only another spelling", {"TRAVEL"}, "Travel", "TRAVEL/n.txt"},
        {"nested, each level its own spelling", {"TRIP/days"}, "Trip/Days", "TRIP/days/n.txt"},
        {"the spelling asked for is there too", {"TRAVEL", "Travel"}, "Travel", "Travel/n.txt"},
        {"two other spellings: no way to choose", {"TRAVEL", "travel"}, "Travel", "Travel/n.txt"},
        {"missing below a folder under another spelling", {"WORK"}, "work/new", "WORK/new/n.txt"},
        {"missing altogether", {}, "Fresh", "Fresh/n.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(mgr.root);
        fs::create_directories(mgr.root);
        // The fixture's journal lives through the whole loop; without clearing it, the check for
        // exactly one move would fail from the second case on.
        journal.moves.clear();
        for (const char* f : c.folders) fs::create_directories(at(f));
        write_file(at("n.txt"), "hotel 𝄞");
        auto moved = mgr.move_into(rp("n.txt"), rp(c.target));
        ASSERT_TRUE(moved.ok()) << error_of(moved);
        EXPECT_EQ(moved->str(), c.lands);
        EXPECT_EQ(read_file(at(c.lands)), "hotel 𝄞");
        ASSERT_EQ(journal.moves.size(), 1u);
        EXPECT_EQ(journal.moves[0], std::make_pair(std::string("n.txt"), std::string(c.lands)));
    }
}

TEST_F(Manager, DeleteFallsBackToTheAppTrash) {
    write_file(at("Work/a.txt"), "keep");
    int system_calls = 0;
    // Replaces the desktop trash with a stub that counts its calls and refuses, which forces the
    // fallback into mgr.trash.
    mgr.system_trash = [&](const fs::path&) -> Status {
        ++system_calls;
        return Error("no trash on this volume");
    };
    ASSERT_TRUE(mgr.delete_item(rp("Work/a.txt"), true).ok());
    EXPECT_EQ(system_calls, 1);
    EXPECT_FALSE(fs::exists(at("Work/a.txt")));
    bool found = false;
    // The search covers the whole trash and requires only that the note sits directly in a folder
    // named "Work", so the levels above that are left open.
    for (const auto& e : fs::recursive_directory_iterator(mgr.trash))
        if (e.path().filename() == "a.txt" && e.path().parent_path().filename() == "Work") found = read_file(e.path()) == "keep";
    EXPECT_TRUE(found);
    // The note is gone by now, so the second delete must fail before the system trash is tried;
    // the count stays at 1.
    EXPECT_FALSE(mgr.delete_item(rp("Work/a.txt"), true).ok());
    EXPECT_EQ(system_calls, 1);
}

// With false as the second argument the system trash must not be called, even though this stub
// would report success without touching the file. The manager has to take the note away by itself.
TEST_F(Manager, DeleteMissingAndWithoutSystemTrash) {
    Status s = mgr.delete_item(rp("nope.txt"), false);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().full(), "nope.txt no longer exists");
    write_file(at("b.txt"), "b");
    int system_calls = 0;
    mgr.system_trash = [&](const fs::path&) -> Status {
        ++system_calls;
        return {};
    };
    ASSERT_TRUE(mgr.delete_item(rp("b.txt"), false).ok());
    EXPECT_EQ(system_calls, 0);
    EXPECT_FALSE(fs::exists(at("b.txt")));
}

TEST_F(Manager, DeleteToTheDesktopTrash) {
    // XDG_DATA_HOME points at a private folder for this program.
    const fs::path home_trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    write_file(at("gio-note.txt"), "to the desktop trash");
    ASSERT_TRUE(mgr.delete_item(rp("gio-note.txt"), true).ok());
    EXPECT_FALSE(fs::exists(at("gio-note.txt")));
    EXPECT_EQ(read_file(home_trash / "files/gio-note.txt"), "to the desktop trash");
    // The app's own trash folder must not even exist, which shows both that the fallback was not
    // used and that ensure_root does not create it.
    EXPECT_FALSE(fs::exists(mgr.trash));
}

// An existing start.txt is returned with its content untouched; the welcome text is written only
// when the file is missing. The test removes the file in between to see both paths.
TEST_F(Manager, EnsureTodo) {
    write_file(at("start.txt"), "mine");
    auto t = mgr.ensure_todo();
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->str(), "start.txt");
    EXPECT_EQ(read_file(at("start.txt")), "mine");
    fs::remove(at("start.txt"));
    ASSERT_TRUE(mgr.ensure_todo().ok());
    EXPECT_EQ(read_file(at("start.txt")), "Welcome!");
}

TEST(ManagerRoot, RelativeRootIsMadeAbsoluteAndCreationFailsClearly) {
    test::TempDir tmp;
    // Constructing a manager makes the root absolute from the current directory, with no call to
    // ensure_root. The lock may be null here because no note is touched.
    NoteManager rel("some/notes", tmp / "trash", nullptr);
    EXPECT_TRUE(rel.root.is_absolute());
    EXPECT_EQ(rel.root, fs::current_path() / "some/notes");

    // A regular file stands where the parent folder would have to be, so the directory cannot be
    // made, whatever the permissions.
    write_file(tmp / "file", "x");
    NoteManager bad(tmp / "file/Notes", tmp / "trash", nullptr);
    Status s = bad.ensure_root();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "creating notes folder " + (tmp / "file/Notes").string());
}

}  // namespace
}  // namespace velmora::notes::manager
