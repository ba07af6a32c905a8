// The planner's decisions, one small world per case, asserting the whole
// plan: every action in order, the notices and the deletion counts.
#include <functional>

#include <gtest/gtest.h>

#include "plan_fixture.hpp"

namespace velmora::sync::planner::testing {
namespace {

using Lines = std::vector<std::string>;

// Rows are filled by position and may stop early, leaving the later fields at their defaults. A
// row that sets the deletion counts must therefore write its notices first, even when they are {}.
struct Case {
    // Also becomes the test's name suffix, where punctuation and spaces turn into underscores. Two
    // names differing only in such characters would collide, and GoogleTest refuses duplicate test
    // names.
    const char* name;
    // A function rather than a finished World, so each test builds its own when it runs and
    // nothing is carried from one case to the next.
    std::function<World()> world;
    // One text per action, in sorted order: kind, path, uid and remote ID, with "-" for an unset
    // ID, then "dir" for a folder and "!" before a conflict. "Link Notes - f1 dir" is a folder
    // link without a uid.
    Lines actions;
    // Kind of notice and path; for an ignored name the Drive name follows, as in "ignored_in_drive
    // a.txt a.txt~".
    Lines notices = {};
    // Counts files only. The row that deletes z.txt, A/B/x.txt, A/B and A here plans four
    // DeleteLocal actions but expects 2.
    std::uint64_t local_deletions = 0;
    // Counts trashed files, not folders: trashing A/B/x.txt, A/B and A in Drive expects 1.
    std::uint64_t remote_deletions = 0;
};

// An entry is the state both sides last agreed on, and the local and Drive calls say what exists
// now. An entry without a local item reads as deleted here, one without a Drive item as deleted in
// Drive. A synced call sets up all three, and a later call for the same item replaces that side:
// synced_file with "v1" followed by local_file with "v2" is a local edit. Where a deletion meets
// an edit, the expected action is Forget with a conflict, never a deletion of the edited copy.
const Case kCases[] = {
    {"nothing changed",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1"); },
     {}},

    // Edits and deletions on one side.
    {"edited here only",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2"); },
     {"PushContent a.txt u1 r1"}},
    {"edited in Drive only",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "a.txt", "root", "v2", 2); },
     {"PullContent a.txt u1 r1"}},
    {"deleted here, unchanged in Drive: trashed in Drive",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "a.txt", "root", "v1"); },
     {"TrashRemote a.txt u1 r1"}, {}, 0, 1},
    {"deleted here, edited in Drive: never trashed",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "a.txt", "root", "v2", 2); },
     {"Forget a.txt u1 r1 !delete_local_edit_remote"}},
    {"deleted here, edited and renamed in Drive: forgotten at the Drive path",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "b.txt", "root", "v2", 2); },
     {"Forget b.txt u1 r1 !delete_local_edit_remote"}},
    {"edited here, deleted in Drive: never deleted here",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2"); },
     {"Forget a.txt u1 r1 !edit_local_delete_remote"}},
    {"edited here, turned into a folder in Drive",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2").drive_folder("r1", "a.txt", "root"); },
     {"Forget a.txt u1 r1 !edit_local_delete_remote"}},
    {"unchanged here, deleted in Drive: deleted here",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v1"); },
     {"DeleteLocal a.txt u1 r1"}, {}, 1, 0},
    {"deleted on both sides",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1"); },
     {"Forget a.txt u1 r1"}},
    {"a file entry whose local path now holds a folder",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").local_folder("a.txt").drive_file("r1", "a.txt", "root", "v1"); },
     {"CreateRemoteFolder a.txt - - dir", "TrashRemote a.txt u1 r1"}, {}, 0, 1},

    // Both sides edited.
    {"both edited differently: conflict copy",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "mine").drive_file("r1", "a.txt", "root", "theirs", 2); },
     {"ConflictCopy a.txt u1 r1 !edit_edit"}},
    {"both edited to the same bytes: rebase",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2").drive_file("r1", "a.txt", "root", "v2", 2); },
     {"Rebase a.txt u1 r1"}},
    {"no base MD5, Drive version as in the base: Drive unchanged",
     [] {
         // The local edit makes the verdict on Drive visible: if Drive counted as changed too, the
         // result would be a conflict copy instead of a push.
         World w = World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2");
         w.entries[0].base_md5.reset();
         // With the MD5 gone from both the base and the Drive row, only the version is left to
         // compare, and it still matches.
         w.rows.back().md5.reset();
         return w;
     },
     {"PushContent a.txt u1 r1"}},
    {"no base MD5, Drive item without a version: Drive changed",
     [] {
         // Nothing is edited on either side here, so the pull comes solely from the missing data.
         World w = World().synced_file("u1", "a.txt", "r1", "root", "v1");
         w.entries[0].base_md5.reset();
         // The Drive row keeps its MD5, but the base has none to hold against it, and now there is
         // no version either. What cannot be shown to be unchanged counts as changed.
         w.rows.back().version.reset();
         return w;
     },
     {"PullContent a.txt u1 r1"}},
    {"no base SHA-256: local side counts as changed",
     [] {
         World w = World().synced_file("u1", "a.txt", "r1", "root", "v1");
         // The local bytes are still "v1", yet without a base hash that cannot be established, so
         // the file is pushed. The Drive side can still be matched with its base, which is why
         // this is a push and not a conflict.
         w.entries[0].base_sha256.reset();
         return w;
     },
     {"PushContent a.txt u1 r1"}},

    // First sync.
    {"first sync: equal content links",
     [] { return World().local_file("a.txt", "v1").drive_file("r1", "a.txt", "root", "v1"); },
     {"Link a.txt - r1"}},
    {"first sync: different content keeps both",
     [] { return World().local_file("a.txt", "mine").drive_file("r1", "a.txt", "root", "theirs"); },
     {"ConflictCopy a.txt - r1 !first_sync"}},
    {"first sync: pairing ignores letter case and uses the local spelling",
     [] { return World().local_file("Notes/A.txt", "v1").local_folder("Notes").drive_folder("f1", "notes", "root").drive_file("r1", "a.txt", "f1", "v1"); },
     {"Link Notes - f1 dir", "Link Notes/A.txt - r1"}},
    {"first sync: a folder pair resolves its Drive children under the local path",
     [] {
         // The children of f1 can be placed only once f1 is paired with the local Notes. After
         // that, keep.txt finds its equal and is linked, while new.txt has no local partner and is
         // downloaded under Notes.
         return World().local_folder("Notes").local_file("Notes/keep.txt", "v1")
             .drive_folder("f1", "Notes", "root").drive_file("r1", "new.txt", "f1", "v1").drive_file("r2", "keep.txt", "f1", "v1");
     },
     {"Link Notes - f1 dir", "Link Notes/keep.txt - r2", "Download Notes/new.txt - r1"}},
    {"Drive file where a local folder of that name exists: free name",
     [] { return World().local_folder("a.txt").drive_file("r1", "a.txt", "root", "v1"); },
     {"CreateRemoteFolder a.txt - - dir", "Download a (2).txt - r1"}},
    {"free name skips a name in use locally",
     [] { return World().local_folder("a.txt").local_file("a (2).txt", "x").drive_file("r1", "a.txt", "root", "v1"); },
     {"CreateRemoteFolder a.txt - - dir", "Upload a (2).txt - -", "Download a (3).txt - r1"}},
    {"free name without an extension",
     [] { return World().local_folder("README").drive_file("r1", "README", "root", "v1"); },
     {"CreateRemoteFolder README - - dir", "Download README (2) - r1"}},
    {"two Drive names that sanitise to one name",
     [] { return World().drive_file("r2", "a:b.txt", "root", "x").drive_file("r1", "a_b.txt", "root", "y"); },
     {"Download a_b (2).txt - r2", "Download a_b.txt - r1"}},
    {"two Drive names differing only in letter case",
     [] { return World().drive_file("r1", "Note.txt", "root", "x").drive_file("r2", "note.txt", "root", "y"); },
     {"Download note (2).txt - r2", "Download Note.txt - r1"}},
    {"a Drive item whose name an entry still holds gets a free name",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "a.txt", "root", "v1").drive_file("r2", "a.txt", "root", "v9"); },
     {"Download a (2).txt - r2", "TrashRemote a.txt u1 r1"}, {}, 0, 1},
    {"Drive-only folder and its file in one pass",
     [] { return World().drive_folder("f9", "X", "root").drive_file("r1", "a.txt", "f9", "v1"); },
     {"CreateLocalFolder X - f9 dir", "Download X/a.txt - r1"}},
    {"Drive items outside the app folder have no place",
     [] { return World().drive_folder("f9", "X", "elsewhere").drive_file("r1", "a.txt", "f9", "v1"); },
     {}},

    // Local-only.
    {"local-only folder and file, parents first",
     [] { return World().local_file("N/a.txt", "v1").local_folder("N"); },
     {"CreateRemoteFolder N - - dir", "Upload N/a.txt - -"}},
    {"case-clash losers are never uploaded",
     [] {
         World w = World().local_file("Readme.txt", "v1");
         // Set directly because the clash list, not the local files, is where a second spelling of
         // a taken key is recorded. Both names lower-case to readme.txt, and only the first may go
         // up.
         w.local.case_clashes.push_back(P("README.txt"));
         return w;
     },
     {"Upload Readme.txt - -"}},

    // Moves and renames.
    {"folder renamed here only",
     [] { return World().entry_folder("u1", "B", "f1", "root").local_folder("B").drive_folder("f1", "A", "root").base("A"); },
     {"MoveRemote B u1 f1 dir"}},
    {"folder renamed in Drive only",
     [] { return World().synced_folder("u1", "A", "f1", "root").drive_folder("f1", "C", "root"); },
     {"MoveLocal C u1 f1 dir"}},
    {"folder renamed differently on both sides: this device wins",
     [] { return World().entry_folder("u1", "B", "f1", "root").local_folder("B").drive_folder("f1", "C", "root").base("A"); },
     {"MoveRemote B u1 f1 dir !rename_rename"}},
    {"folder renamed alike on both sides",
     [] { return World().entry_folder("u1", "B", "f1", "root").local_folder("B").drive_folder("f1", "B", "root").base("A"); },
     {"Rebase B u1 f1 dir"}},
    {"case-only rename in Drive moves the local file",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "A.txt", "root", "v1"); },
     {"MoveLocal A.txt u1 r1"}},
    {"file moved here into another folder",
     [] {
         // The entry already carries the new path D/a.txt while its Drive parent is still root.
         // That mismatch, with the Drive item unmoved, is what marks the move as made here.
         return World().synced_folder("uf", "D", "f1", "root").entry_file("u1", "D/a.txt", "r1", "root", "v1")
             .local_file("D/a.txt", "v1").drive_file("r1", "a.txt", "root", "v1");
     },
     {"MoveRemote D/a.txt u1 r1"}},
    {"moved in Drive and edited here: move and push",
     [] {
         // Here the Drive parent is f1 while the entry still sits at the root, so Drive made the
         // move. The local edit is independent of it and gives a second action for u1, which is
         // expected to carry the path from before the move.
         return World().synced_folder("uf", "D", "f1", "root").synced_file("u1", "a.txt", "r1", "root", "v1")
             .local_file("a.txt", "v2").drive_file("r1", "a.txt", "f1", "v1");
     },
     {"MoveLocal D/a.txt u1 r1", "PushContent a.txt u1 r1"}},

    // Folders.
    {"folder deleted here with every file in it trashed: folder trashed after its files",
     [] {
         // The folder may be trashed because everything Drive holds in it is being trashed as
         // well. The file comes first in the order, and only the file is counted.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_file("u1", "D/a.txt", "r1", "f1", "v1").drive_file("r1", "a.txt", "f1", "v1");
     },
     {"TrashRemote D/a.txt u1 r1", "TrashRemote D uf f1 dir"}, {}, 0, 1},
    {"folder deleted here, Drive holds a file no entry covers: folder kept",
     [] {
         // No entry mentions r2, so it is new in Drive and has to come down. Trashing D would take
         // it along, so only the entry of D is given up, while the known a.txt is still trashed.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_file("u1", "D/a.txt", "r1", "f1", "v1").drive_file("r1", "a.txt", "f1", "v1")
             .drive_file("r2", "new.txt", "f1", "v1");
     },
     {"Forget D uf f1 dir", "Download D/new.txt - r2", "TrashRemote D/a.txt u1 r1"}, {}, 0, 1},
    {"folder deleted here, Drive holds a Google document in it: folder kept",
     [] {
         // The document gets no action of its own, since it is not downloaded, but it still counts
         // as content that trashing D would destroy.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_file("u1", "D/a.txt", "r1", "f1", "v1").drive_file("r1", "a.txt", "f1", "v1")
             .drive_doc("g1", "Budget", "f1");
     },
     {"Forget D uf f1 dir", "TrashRemote D/a.txt u1 r1"}, {}, 0, 1},
    {"folder deleted here, a Google document deep below: every folder kept",
     [] {
         // The document lies in f2, two levels down, and holds back f2 as well as f1 above it.
         // Checking only direct children would miss it for D.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_folder("ue", "D/E", "f2", "f1").drive_folder("f2", "E", "f1").drive_doc("g1", "Budget", "f2");
     },
     {"Forget D uf f1 dir", "Forget D/E ue f2 dir"}},
    {"folder deleted here, a file in it edited in Drive: folder kept",
     [] {
         // The edit in Drive outweighs the deletion here, so a.txt stays in Drive. As it is not
         // being trashed, its folder cannot be either, and the deletion count remains 0.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_file("u1", "D/a.txt", "r1", "f1", "v1").drive_file("r1", "a.txt", "f1", "v2", 2);
     },
     {"Forget D uf f1 dir", "Forget D/a.txt u1 r1 !delete_local_edit_remote"}},
    {"nested folders deleted here: deepest trashed first",
     [] {
         // The order runs from x.txt to A/B and then A, so each folder is empty by the time its
         // turn comes. All three are trashed, but the count is 1.
         return World().entry_folder("ua", "A", "fa", "root").drive_folder("fa", "A", "root")
             .entry_folder("ub", "A/B", "fb", "fa").drive_folder("fb", "B", "fa")
             .entry_file("u1", "A/B/x.txt", "r1", "fb", "v1").drive_file("r1", "x.txt", "fb", "v1");
     },
     {"TrashRemote A/B/x.txt u1 r1", "TrashRemote A/B ub fb dir", "TrashRemote A ua fa dir"}, {}, 0, 1},
    {"folder deleted in Drive, files unchanged here: deleted here, files then deeper folders",
     [] {
         // No Drive items are given, so every entry reads as deleted there. Files go from shallow
         // to deep (z.txt before A/B/x.txt), folders from deep to shallow (A/B before A).
         return World().entry_folder("ua", "A", "fa", "root").local_folder("A")
             .entry_folder("ub", "A/B", "fb", "fa").local_folder("A/B")
             .entry_file("u1", "A/B/x.txt", "r1", "fb", "v1").local_file("A/B/x.txt", "v1")
             .entry_file("u2", "z.txt", "r2", "root", "v1").local_file("z.txt", "v1");
     },
     {"DeleteLocal z.txt u2 r2", "DeleteLocal A/B/x.txt u1 r1", "DeleteLocal A/B ub fb dir", "DeleteLocal A ua fa dir"},
     {}, 2, 0},
    {"folder deleted in Drive, a new note in it here: folder kept and note uploaded",
     [] {
         // The note new.txt has no entry, so its absence from Drive does not mean it was deleted
         // there. It is uploaded and keeps A alive, while the unchanged x.txt still follows the
         // deletion.
         return World().entry_folder("ua", "A", "fa", "root").local_folder("A")
             .entry_file("u1", "A/x.txt", "r1", "fa", "v1").local_file("A/x.txt", "v1").local_file("A/new.txt", "n");
     },
     {"Forget A ua fa dir", "Upload A/new.txt - -", "DeleteLocal A/x.txt u1 r1"}, {}, 1, 0},
    {"folder deleted in Drive, a note in it edited here: folder kept",
     [] {
         // Content "v2" against a base of "v1" makes x.txt an edited file. It stays on disk, and
         // so must the folder around it; only the two entries are dropped.
         return World().entry_folder("ua", "A", "fa", "root").local_folder("A")
             .entry_file("u1", "A/x.txt", "r1", "fa", "v1").local_file("A/x.txt", "v2");
     },
     {"Forget A ua fa dir", "Forget A/x.txt u1 r1 !edit_local_delete_remote"}},

    // Size limit.
    {"too large here, Drive unchanged: nothing planned, said once",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_big("a.txt"); },
     {}, {"too_large_here a.txt"}},
    {"too large here, Drive changed: notice only",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_big("a.txt").drive_file("r1", "a.txt", "root", "v2", 2); },
     {}, {"too_large_here a.txt"}},
    {"too large here, Drive copy gone: forgotten with a notice, never deleted",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").local_big("a.txt"); },
     {"Forget a.txt u1 r1"}, {"too_large_here a.txt"}},
    {"too large at first sync: notice, no download under another name",
     [] { return World().local_big("a.txt").drive_file("r1", "a.txt", "root", "v1"); },
     {}, {"too_large_here a.txt"}},
    {"too large and local-only: notice",
     [] { return World().local_big("a.txt"); },
     {}, {"too_large_here a.txt"}},
    {"too large in Drive, edited there: nothing pulled, notice",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").drive_big("r1", "a.txt", "root", "v2", 2); },
     {}, {"too_large_in_drive a.txt"}},
    {"too large in Drive, edited on both sides: no conflict copy, nothing pushed over it",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v3").drive_big("r1", "a.txt", "root", "v2", 2); },
     {}, {"too_large_in_drive a.txt"}},
    {"too large in Drive, edited here only: pushed as usual",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v3").drive_big("r1", "a.txt", "root", "v1"); },
     {"PushContent a.txt u1 r1"}},
    {"too large in Drive and Drive-only: not downloaded, notice",
     [] { return World().drive_big("r1", "a.txt", "root", "v1"); },
     {}, {"too_large_in_drive a.txt"}},
    {"too large in Drive at first sync with other bytes here: no conflict copy, nothing uploaded",
     [] { return World().local_file("a.txt", "v3").drive_big("r1", "a.txt", "root", "v1"); },
     {}, {"too_large_in_drive a.txt"}},

    // Where the local state is unknown or the base is unreadable, nothing is
    // decided: no deletion on either side, no download over it.
    {"unreadable folder: nothing planned at or below it",
     [] {
         // D itself is present but its contents are unknown, so the missing a.txt must not be read
         // as a deletion. Without the unreadable mark this world would trash r1; r2 is not
         // downloaded either, because something may already be at that path.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root").local_folder("D").unreadable("D")
             .entry_file("u1", "D/a.txt", "r1", "f1", "v1").drive_file("r1", "a.txt", "f1", "v1")
             .drive_file("r2", "new.txt", "f1", "v1");
     },
     {}},
    {"unreadable file: not trashed in Drive",
     [] { return World().entry_file("u1", "a.txt", "r1", "root", "v1").drive_file("r1", "a.txt", "root", "v1").unreadable("a.txt"); },
     {}},
    {"unreadable file: no Drive file downloaded over it",
     [] { return World().drive_file("r1", "a.txt", "root", "v1").unreadable("a.txt"); },
     {}},
    {"folder deleted in Drive holding an unreadable file: kept",
     [] {
         // Nothing else knows about y.txt: it has no entry and no Drive item. Its being there is
         // enough to keep A, since deleting the folder would remove a file whose contents were
         // never seen. The readable, unchanged x.txt is deleted as usual.
         return World().entry_folder("ua", "A", "fa", "root").local_folder("A")
             .entry_file("u1", "A/x.txt", "r1", "fa", "v1").local_file("A/x.txt", "v1").unreadable("A/y.txt");
     },
     {"Forget A ua fa dir", "DeleteLocal A/x.txt u1 r1"}, {}, 1, 0},
    {"folder deleted in Drive holding a case-clash loser: kept",
     [] {
         World w = World().entry_folder("ua", "A", "fa", "root").local_folder("A")
             .entry_file("u1", "A/x.txt", "r1", "fa", "v1").local_file("A/x.txt", "v1");
         // X.txt lower-cases to the same key as x.txt, so it is absent from the local files and
         // known only through this list. The check for an empty folder has to consult it, or
         // deleting A would take the file along.
         w.local.case_clashes.push_back(P("A/X.txt"));
         return w;
     },
     {"Forget A ua fa dir", "DeleteLocal A/x.txt u1 r1"}, {}, 1, 0},
    {"entry with an unparsable path: skipped, its Drive file not downloaded as new",
     [] { return World().entry_unparsed("u5", "r5", database::EntryKind::File).drive_file("r5", "lost.txt", "root", "v1"); },
     {}},
    {"entry with an unparsable path and no Drive item: not forgotten",
     [] { return World().entry_unparsed("u5", "r5", database::EntryKind::File); },
     {}},
    {"Drive folder holding the file of an unparsable entry: not trashed",
     [] {
         // The entry still names r5, so lost.txt is not new and is not downloaded. Where it
         // belongs locally is unknown, though, so it cannot be counted as deleted here and D has
         // to stay.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_unparsed("u5", "r5", database::EntryKind::File).drive_file("r5", "lost.txt", "f1", "v1");
     },
     {"Forget D uf f1 dir"}},
    {"Drive folder holding the folder of an unparsable entry: not trashed, nothing placed below it",
     [] {
         // The local path of f5 cannot be read from its entry, so r6 below it has no place to go
         // and gets no download, although no entry covers it. Both items keep D from being
         // trashed.
         return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root")
             .entry_unparsed("u5", "f5", database::EntryKind::Folder).drive_folder("f5", "E", "f1")
             .drive_file("r6", "new.txt", "f5", "v1");
     },
     {"Forget D uf f1 dir"}},
    {"entry of a case-clash loser: not compared with the other file of its key",
     [] {
         // The scan met Readme.txt first; the entry's README.txt is still on disk.
         World w = World().synced_file("u1", "README.txt", "r1", "root", "v1").local_file("Readme.txt", "other");
         // Both spellings share the key readme.txt. Were the entry compared with the winner,
         // "other" would look like an edit of README.txt and be pushed over r1. The entry's exact
         // spelling is on the clash list, so nothing is decided for that key.
         w.local.case_clashes.push_back(P("README.txt"));
         return w;
     },
     {}},
    {"entry of a case-clash winner: planned as usual",
     [] {
         World w = World().synced_file("u1", "Readme.txt", "r1", "root", "v1").local_file("Readme.txt", "v2");
         // Here the losing spelling is not the entry's own. The entry and the scanned file are
         // both Readme.txt, so comparing them is sound and the edit is pushed.
         w.local.case_clashes.push_back(P("README.txt"));
         return w;
     },
     {"PushContent Readme.txt u1 r1"}},
    // Entries that share what the Drive-only and local-only passes count.
    {"two entries of one Drive id: a Drive item without an entry still comes down",
     [] {
         // Two entries name r1, so two entries face two Drive files although r2 has none.
         // Comparing totals, 2 against 2, would suggest that everything is covered; the match has
         // to be made by ID. The base path a.txt makes u2 look renamed here, hence the move.
         return World().synced_file("u1", "a.txt", "r1", "root", "v1").entry_file("u2", "b.txt", "r1", "root", "v1")
             .base("a.txt").local_file("b.txt", "v1").drive_file("r2", "c.txt", "root", "c");
     },
     {"MoveRemote b.txt u2 r1", "Download c.txt - r2"}},
    {"two entries at one key: a local item without an entry still goes up",
     [] {
         // The same trap on the local side: a.txt and A.txt share one key, so two entries face the
         // two local files a.txt and new.txt, and equal totals would hide new.txt. The move brings
         // r2 to the local spelling.
         return World().synced_file("u1", "a.txt", "r1", "root", "v1").entry_file("u2", "A.txt", "r2", "root", "v1")
             .drive_file("r2", "A.txt", "root", "v1").local_file("new.txt", "n");
     },
     {"MoveRemote a.txt u2 r2", "Upload new.txt - -"}},

    {"Drive names the notes folder ignores are never downloaded",
     [] { return World().drive_file("r1", ".DS_Store", "root", "x").drive_file("r2", "draft.tmp", "root", "y"); },
     {}},
    {"note renamed in Drive to an ignored name: kept here with its entry, said once",
     [] { return World().synced_file("u1", "a.txt", "r1", "root", "v1").local_file("a.txt", "v2").drive_file("r1", "a.txt~", "root", "v1"); },
     {}, {"ignored_in_drive a.txt a.txt~"}},
    {"folder renamed in Drive to an ignored name: nothing decided at or below it",
     [] {
         // D/new.txt would normally be uploaded, but its folder now has a name the notes folder
         // ignores, so it waits. The download of other.txt shows that the hold ends at D, and a
         // single notice covers the whole folder.
         return World().synced_folder("uf", "D", "f1", "root").drive_folder("f1", ".D", "root")
             .synced_file("u1", "D/a.txt", "r1", "f1", "v1").local_file("D/new.txt", "n")
             .drive_file("r2", "other.txt", "root", "o");
     },
     {"Download other.txt - r2"}, {"ignored_in_drive D .D"}},
    {"Drive folder holding only an ignored name: not trashed",
     [] { return World().entry_folder("uf", "D", "f1", "root").drive_folder("f1", "D", "root").drive_file("r1", "~$lock.docx", "f1", "x"); },
     {"Forget D uf f1 dir"}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Empty because the cases share no setup; all they need comes from the parameter.
class PlanCases : public ::testing::TestWithParam<Case> {};

TEST_P(PlanCases, WholePlan) {
    const Case& c = GetParam();
    // The World is a temporary that ends with this statement, so the plan must not refer back into
    // it.
    Plan p = c.world().run();
    // Compares whole lists, so a missing, additional or misplaced action fails the case. The
    // checks do not stop the test, so one run shows every part that differs.
    EXPECT_EQ(describe(p), c.actions);
    EXPECT_EQ(describe(p.notices), c.notices);
    EXPECT_EQ(p.local_deletions, c.local_deletions);
    EXPECT_EQ(p.remote_deletions, c.remote_deletions);
}

// The function at the end replaces the default numeric suffix, so a failing case can be found and
// filtered by its description.
INSTANTIATE_TEST_SUITE_P(Planner, PlanCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             // Test names may hold only letters, digits and underscores, so "first
                             // sync: equal content links" becomes
                             // "first_sync__equal_content_links". The cast matters because
                             // std::isalnum is undefined for negative char values.
                             for (const char* s = info.param.name; *s; ++s)
                                 n += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
                             return n;
                         });

}  // namespace
}  // namespace velmora::sync::planner::testing
