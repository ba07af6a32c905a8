// Engine paths, entry builders, pending operations, Link and Rebase.
#include <sys/stat.h>

#include <regex>

#include "sync/engine/engine_fixture.hpp"
#include "sync/generated_names.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine::testing {
namespace {

using database::EntryKind;
using planner::Action;
using planner::ActionKind;

using Paths = EngineFixture;

// The number starts at 2 and goes up until no name in the folder matches when letter case is
// ignored. Here "a.txt" is taken and "A (2).TXT" blocks "a (2).txt", so the answer is "a (3).txt".
// A free name comes back unchanged.
TEST_F(Paths, FreePathSkipsNamesTakenInAnyLetterCase) {
    write("a.txt", "1");
    write("A (2).TXT", "2");
    EXPECT_EQ(steps(*engine).free_path(std::nullopt, "a.txt").str(), "a (3).txt");
    EXPECT_EQ(steps(*engine).free_path(std::nullopt, "b.txt").str(), "b.txt");
    write("d/x.md", "x");
    // The answer keeps the spelling that was asked for, "X.md", although the note that blocks it
    // is spelled "x.md".
    EXPECT_EQ(steps(*engine).free_path(rp("d"), "X.md").str(), "d/X (2).md");

    // The number goes in front of the last dot. A dot that opens the name starts no extension, so
    // ".profile" is numbered at its end, while a closing dot counts as an empty extension and
    // stays last.
    struct Case {
        const char* name;
        const char* second;
    } cases[] = {{".profile", ".profile (2)"},
                 {"archive.tar.gz", "archive.tar (2).gz"},
                 {"notes.", "notes (2)."},
                 {"README", "README (2)"}};
    for (const auto& c : cases) {
        write(c.name, "taken");
        EXPECT_EQ(steps(*engine).free_path(std::nullopt, c.name).str(), c.second) << c.name;
    }
}

TEST_F(Paths, FreePathNumbersLikeThePlannerAtTheNameLimit) {
    // A taken name of the full length: the numbered name is cut in its stem
    // to the same name the planner makes, never beyond the limit.
    const std::string name = std::string(196, 'n') + ".txt";
    // The name has 196 + 4 = 200 characters. The added " (2)" needs four more, so the stem gives
    // up four: 192 + 4 + 4 is 200 again.
    write(name, "taken");
    const std::string got = steps(*engine).free_path(std::nullopt, name).str();
    // The first check ties the engine to the planner's numbering. The second spells the name out,
    // so a change made to both at once still fails.
    EXPECT_EQ(got, numbered_name(name, 2));
    EXPECT_EQ(got, std::string(192, 'n') + " (2).txt");
}

TEST_F(Paths, PathTakenAndReadLocal) {
    write("sub/notes.TXT", "hello");
    EXPECT_TRUE(steps(*engine).path_taken(rp("sub/Notes.txt")));
    EXPECT_TRUE(steps(*engine).path_taken(rp("sub")));
    EXPECT_FALSE(steps(*engine).path_taken(rp("sub/other.txt")));
    // A folder that does not exist holds no names, so a path inside it counts as free.
    EXPECT_FALSE(steps(*engine).path_taken(rp("nowhere/notes.txt")));

    EXPECT_EQ(steps(*engine).read_local(rp("sub/notes.TXT")), "hello");
    EXPECT_FALSE(steps(*engine).read_local(rp("sub")));  // a folder
    EXPECT_FALSE(steps(*engine).read_local(rp("sub/missing.txt")));
    // A symbolic link is followed: the text of the note it points to comes back.
    fs::create_symlink(notes / "sub/notes.TXT", notes / "link.txt");
    EXPECT_EQ(steps(*engine).read_local(rp("link.txt")), "hello");
}

// The note is read straight from its descriptor: every size comes back
// whole, and a pipe at the path is refused at once instead of waiting for
// a writer.
TEST_F(Paths, ReadLocalReadsEverySizeWholeAndRefusesAPipe) {
    std::string large(300'000, 'x');
    // A letter is set every 997 bytes, and neighbouring marks differ: 'a', 'j', 's', 'b' and so
    // on. In a plain run of 'x', a block read twice or put in the wrong place could go unnoticed.
    for (std::size_t i = 0; i < large.size(); i += 997) large[i] = static_cast<char>('a' + i % 26);
    // The length is passed because the text holds a zero byte, at which a plain C string would end
    // after "a". The count is three bytes, a newline and one four-byte UTF-8 character, 8 in all.
    const std::string with_nul("a\0b\n\xF0\x9F\x98\x80", 8);
    for (const std::string& content : {std::string(), std::string("1"), with_nul, large}) {
        write("sized.txt", content);
        // The expected value is wrapped in an optional so that an empty note must come back as an
        // empty string, distinct from the missing value that means it could not be read.
        EXPECT_EQ(steps(*engine).read_local(rp("sized.txt")), std::optional<std::string>(content)) << content.size();
    }
    ASSERT_EQ(::mkfifo((notes / "pipe.txt").c_str(), 0600), 0);
    EXPECT_FALSE(steps(*engine).read_local(rp("pipe.txt")));
}

TEST_F(Paths, DriveFoldersAndLocalFolders) {
    // The test creates neither "Docs" nor "x" on disk, so the lookups below have to be answered
    // from these entries.
    database::Entry folder{.uid = "f", .kind = EntryKind::Folder, .local_path = rp("Docs"), .remote_id = "drive-docs"};
    database::Entry file{.uid = "g", .kind = EntryKind::File, .local_path = rp("x"), .remote_id = "drive-x"};
    ASSERT_TRUE(database::upsert_entry(db(), folder));
    ASSERT_TRUE(database::upsert_entry(db(), file));

    // Root id answers the notes root even on an empty database.
    auto dir = steps(*engine).local_dir_of_remote("ROOT", std::string("ROOT"));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->kind, LocalDir::Kind::Root);
    dir = steps(*engine).local_dir_of_remote("ROOT", std::string("drive-docs"));
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, (LocalDir{LocalDir::Kind::Folder, rp("Docs")}));
    // No id, the id of a file and an unknown id each give a successful result of kind Unmapped,
    // not an error, so a caller has to look at the kind before using the path.
    for (auto id : {std::optional<std::string>(), std::optional<std::string>("drive-x"),
                    std::optional<std::string>("unknown")}) {
        dir = steps(*engine).local_dir_of_remote("ROOT", id);
        ASSERT_TRUE(dir);
        EXPECT_EQ(dir->kind, LocalDir::Kind::Unmapped);
    }

    auto parent = steps(*engine).parent_remote_id("ROOT", rp("a.txt"));
    ASSERT_TRUE(parent);
    EXPECT_EQ(*parent, "ROOT");
    parent = steps(*engine).parent_remote_id("ROOT", rp("docs/a.txt"));  // letter case ignored
    ASSERT_TRUE(parent);
    EXPECT_EQ(*parent, "drive-docs");
    parent = steps(*engine).parent_remote_id("ROOT", rp("x/a.txt"));  // a file is no folder
    ASSERT_TRUE(parent);
    // The result has two levels: the outer one says that the lookup worked, and the empty inner
    // one that no Drive folder is linked to "x".
    EXPECT_FALSE(*parent);

    // current_target: the item's Drive parent decides the folder, the
    // planned path the name.
    database::RemoteItem in_root{.id = "r1", .name = "n", .parent_id = "ROOT"};
    database::RemoteItem in_docs{.id = "r2", .name = "n", .parent_id = "drive-docs"};
    database::RemoteItem elsewhere{.id = "r3", .name = "n", .parent_id = "unmapped"};
    // The items are named "n", without an extension, so a target that ends in "n.txt" can only
    // have taken its name from the planned path.
    for (const auto& r : {in_root, in_docs, elsewhere}) ASSERT_TRUE(database::upsert_remote_item(db(), r));
    auto target = steps(*engine).current_target("ROOT", "r1", rp("old/place/n.txt"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->str(), "n.txt");
    target = steps(*engine).current_target("ROOT", "r2", rp("old/n.txt"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->str(), "Docs/n.txt");
    // With a parent that maps to no local folder, or with no row for the item as in the next case,
    // the planned path is kept whole, folder included.
    target = steps(*engine).current_target("ROOT", "r3", rp("old/n.txt"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->str(), "old/n.txt");
    target = steps(*engine).current_target("ROOT", "no-row", rp("p/n.txt"));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->str(), "p/n.txt");
}

TEST_F(Paths, BeginOpRecordsAPendingRow) {
    auto id = steps(*engine).begin_op(database::OpKind::Move, rp("a/b.txt"), std::string("drv"), std::string("uid-1"));
    ASSERT_TRUE(id);
    // This is the form of a random UUID, version 4: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    auto rows = database::pending_ops(db());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // Comparing the whole row also fixes the two last fields, which begin_op is not given: they
    // start as 0 and empty.
    EXPECT_EQ((*rows)[0], (database::PendingOp{*id, database::OpKind::Move, "a/b.txt", "drv", "uid-1", 0, std::nullopt}));
}

TEST(EntryBuilders, FieldsComeFromTheItemAndTheHashes) {
    database::RemoteItem item{.id = "d1", .name = "a.txt", .parent_id = std::nullopt, .md5 = std::nullopt,
                              .version = 3, .modified = "2024-01-01T00:00:00.000Z"};
    auto bare = entry_from_item("u", EntryKind::File, rp("a.txt"), item, std::nullopt);
    EXPECT_EQ(bare.remote_id, "d1");
    // A missing parent is stored as an empty string, while a missing checksum stays unset.
    EXPECT_EQ(bare.base_parent_id, "");
    EXPECT_FALSE(bare.base_md5);
    EXPECT_FALSE(bare.base_sha256);
    EXPECT_FALSE(bare.base_size);
    EXPECT_EQ(bare.remote_version, 3);
    // Only the form of the time can be checked: whole seconds and a closing Z, without the
    // milliseconds that the item's own time carries.
    EXPECT_TRUE(std::regex_match(bare.last_synced_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    auto h = utils::hash_bytes("abc");
    auto with = entry_from_item("u", EntryKind::File, rp("a.txt"), item, h);
    EXPECT_EQ(with.base_md5, h.md5);  // no Drive checksum: the local one
    EXPECT_EQ(with.base_sha256, h.sha256);
    EXPECT_EQ(with.base_size, 3);
    item.md5 = "drive-md5";
    EXPECT_EQ(entry_from_item("u", EntryKind::File, rp("a.txt"), item, h).base_md5, "drive-md5");
    // A folder gets no checksum even when both the item and the hashes offer one.
    EXPECT_FALSE(entry_from_item("u", EntryKind::Folder, rp("a"), item, h).base_md5);

    EXPECT_TRUE(content_matches(std::string("abc"), h.sha256));
    // A missing text or a missing hash counts as a mismatch, so content that could not be read is
    // not mistaken for unchanged content.
    EXPECT_FALSE(content_matches(std::nullopt, h.sha256));
    EXPECT_FALSE(content_matches(std::string("abc"), std::nullopt));
    EXPECT_FALSE(content_matches(std::string("abd"), h.sha256));

    database::RemoteItem dev{.id = "x", .device = "laptop"};
    EXPECT_EQ(remote_device(dev), "laptop");
    EXPECT_FALSE(remote_device(database::RemoteItem{.id = "x"}));
    EXPECT_FALSE(remote_device(std::nullopt));
    EXPECT_NE(new_uid(), new_uid());
}

TEST(FolderVisibility, IgnoredNamesDoNotCount) {
    test::TempDir dir;
    test::write_file(dir / "f/.DS_Store", "x");
    test::write_file(dir / "f/~$memo.txt", "x");
    auto only_hidden = folder_has_visible_entries(dir / "f");
    ASSERT_TRUE(only_hidden);
    EXPECT_FALSE(*only_hidden);
    test::write_file(dir / "f/note.txt", "x");
    EXPECT_TRUE(*folder_has_visible_entries(dir / "f"));
    // A missing folder is an error, not an empty folder. Callers must check the result before
    // reading the value, as a bare test of it would only tell that the look succeeded.
    EXPECT_FALSE(folder_has_visible_entries(dir / "missing"));
}

// The helpers build the two halves of a case, the stored Drive row and the action that refers to
// it by id. Version 9 and parent "P" are the values the tests later look for in the entries.
struct LinkRebase : EngineFixture {
    database::RemoteItem item(std::string id, std::optional<std::string> md5, bool folder = false) {
        database::RemoteItem r{.id = std::move(id), .name = "n", .parent_id = "P", .is_folder = folder,
                               .md5 = std::move(md5), .version = 9, .modified = "m"};
        // EXPECT is used because an ASSERT returns without a value and so does not compile in a
        // function that returns one.
        EXPECT_TRUE(database::upsert_remote_item(db(), r));
        return r;
    }
    Action link(std::string path, std::string id, bool folder = false) {
        return Action{.path = rp(path), .remote_id = std::move(id), .is_folder = folder, .kind = ActionKind::Link};
    }
};

// A file is linked when the Drive row has a checksum and the local bytes hash to it. A missing
// note, row or checksum gives Skipped, which is a normal outcome and not an error.
TEST_F(LinkRebase, LinkRecordsOnlyMatchingContent) {
    write("same.txt", "same");
    write("diff.txt", "local");
    write("nomd5.txt", "x");
    item("d-same", utils::hash_bytes("same").md5);
    item("d-diff", utils::hash_bytes("remote").md5);
    item("d-nomd5", std::nullopt);
    item("d-folder", std::nullopt, true);

    // The cases share one database and run in order: "gone.txt" names the id that "same.txt" has
    // just been linked to and must leave that entry alone. "Folder" is linked without having been
    // created on disk, as a folder has no content to compare.
    struct Case {
        Action action;
        ActionOutcome outcome;
    } cases[] = {{link("same.txt", "d-same"), ActionOutcome::Done},
                 {link("diff.txt", "d-diff"), ActionOutcome::Skipped},
                 {link("nomd5.txt", "d-nomd5"), ActionOutcome::Skipped},
                 {link("gone.txt", "d-same"), ActionOutcome::Skipped},
                 {link("same.txt", "no-row"), ActionOutcome::Skipped},
                 {link("Folder", "d-folder", true), ActionOutcome::Done}};
    for (const auto& c : cases) {
        auto out = steps(*engine).op_link(c.action);
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(*out, c.outcome) << c.action.path.str();
    }
    auto all = entries();
    // Six actions leave two entries, one for each Done, so the skipped ones wrote nothing.
    ASSERT_EQ(all.size(), 2u);
    for (const auto& e : all) {
        if (e.remote_id == "d-same") {
            EXPECT_EQ(e.kind, EntryKind::File);
            EXPECT_EQ(e.base_sha256, utils::hash_bytes("same").sha256);
            EXPECT_EQ(e.base_parent_id, "P");
        } else {
            EXPECT_EQ(e.remote_id, "d-folder");
            EXPECT_EQ(e.kind, EntryKind::Folder);
            EXPECT_FALSE(e.base_sha256);
        }
    }
    // An action without a Drive id is an error, unlike an id without a row, which is skipped.
    Action no_id = link("same.txt", "x");
    no_id.remote_id.reset();
    EXPECT_FALSE(steps(*engine).op_link(no_id));
}

TEST_F(LinkRebase, RebaseRefreshesTheBaseOnlyWhenBothSidesAgree) {
    write("a.txt", "now");
    item("d-a", utils::hash_bytes("now").md5);
    // The base values are stale on purpose and differ from the new ones, so a field that was not
    // refreshed shows up in the checks below.
    database::Entry e{.uid = "u", .kind = EntryKind::File, .local_path = rp("a.txt"), .remote_id = "d-a",
                      .base_parent_id = "old", .base_name = "old", .base_sha256 = "s0", .base_md5 = "m0",
                      .base_size = 1, .remote_version = 1, .remote_modified = "t0", .last_synced_at = "t0"};
    ASSERT_TRUE(database::upsert_entry(db(), e));
    auto out = steps(*engine).op_rebase(e);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, ActionOutcome::Done);
    // The star unwraps the result of the query. What remains is an optional entry, empty if there
    // is no such row.
    auto stored = *database::entry_by_uid(db(), "u");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->base_sha256, utils::hash_bytes("now").sha256);
    EXPECT_EQ(stored->base_size, 3);
    EXPECT_EQ(stored->base_parent_id, "P");
    EXPECT_EQ(stored->remote_version, 9);

    // A different local file: skipped, nothing written.
    write("a.txt", "changed");
    // The Drive row still has the checksum of "now", so the new text no longer matches it. The
    // whole row is compared, which would also reveal a touched sync time.
    auto before = *database::entry_by_uid(db(), "u");
    EXPECT_EQ(*steps(*engine).op_rebase(*before), ActionOutcome::Skipped);
    EXPECT_EQ(*database::entry_by_uid(db(), "u"), before);

    // A folder keeps its content fields.
    item("d-f", std::nullopt, true);
    database::Entry f{.uid = "f", .kind = EntryKind::Folder, .local_path = rp("F"), .remote_id = "d-f",
                      .base_sha256 = "keep", .base_md5 = "keep", .base_size = 5};
    // The entry was not stored beforehand, so the row read back below was written by op_rebase
    // itself: version 9 comes from the Drive item, the content fields from the entry passed in.
    EXPECT_EQ(*steps(*engine).op_rebase(f), ActionOutcome::Done);
    auto folder = *database::entry_by_uid(db(), "f");
    EXPECT_EQ(folder->base_sha256, "keep");
    EXPECT_EQ(folder->base_md5, "keep");
    EXPECT_EQ(folder->base_size, 5);
    EXPECT_EQ(folder->remote_version, 9);
}

}  // namespace
}  // namespace velmora::sync::engine::testing
