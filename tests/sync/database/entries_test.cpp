/*
 * Checks how sync entries are stored, looked up and moved. Rows are mostly written through
 * upsert_entry and read back by uid, remote id or path, while raw SQL puts in values the API would
 * not write. Path lookups go by a key that ignores letter case, and the narrow lookups must agree
 * with the full one. The parameterised suite at the end reuses the entries fixture to move whole
 * subtrees and compares the sorted paths left afterwards.
 */
#include <gtest/gtest.h>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using notes::paths::RelPath;

using testing::make_entry;
using testing::P;

class SyncDbEntries : public testing::DbTest {
protected:
    // Sorted, so comparisons do not depend on the order of the query. The order is by bytes, so
    // capitals come before small letters, and expected lists must follow it.
    std::vector<std::string> paths() {
        auto all = all_entries(db_);
        EXPECT_TRUE(all.ok());
        std::vector<std::string> out;
        for (const auto& e : *all) out.push_back(e.local_path.str());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SyncDbEntries, UpsertRoundTripsEveryFieldAndReplacesAllColumns) {
    // A folder has no content, so its hash, size and version fields are cleared here to check that
    // empty optionals come back empty.
    Entry folder = make_entry("u1", "Notes", EntryKind::Folder);
    folder.base_sha256.reset();
    folder.base_md5.reset();
    folder.base_size.reset();
    folder.remote_version.reset();
    folder.remote_modified.reset();
    VELM_ASSERT_OK(upsert_entry(db_, folder));
    auto got = entry_by_uid(db_, "u1");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<Entry>(folder));

    // The second write has the same uid but differs in nearly every field, and fills the columns
    // that were empty, so one left out of the update would show.
    Entry changed = make_entry("u1", "Other/plan.txt");
    changed.remote_id = "new-remote";
    changed.base_parent_id = "";
    VELM_ASSERT_OK(upsert_entry(db_, changed));
    got = entry_by_uid(db_, "u1");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::optional<Entry>(changed));
    EXPECT_EQ(testing::query_text(db_, "SELECT kind FROM entries"), "file");
    EXPECT_EQ(testing::query_int(db_, "SELECT count(*) FROM entries"), 1);

    auto by_remote = entry_by_remote(db_, "new-remote");
    ASSERT_TRUE(by_remote.ok());
    EXPECT_EQ(*by_remote, std::optional<Entry>(changed));
    // A uid that is not stored is a success without a value, not an error.
    auto missing = entry_by_uid(db_, "nope");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
}

TEST_F(SyncDbEntries, SecondEntryWithSameDriveIdIsRefused) {
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "a.txt")));
    Entry clash = make_entry("u2", "b.txt");
    // u1 was stored with the remote id r-u1, so this gives two uids the same one.
    clash.remote_id = "r-u1";
    auto st = upsert_entry(db_, clash);
    // The upsert replaces by uid only. A clash on the remote id must fail and leave the first
    // entry alone, as quietly replacing it would lose the record of a.txt.
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().full().find("UNIQUE"), std::string::npos) << st.error().full();
    EXPECT_EQ(paths(), std::vector<std::string>{"a.txt"});
}

TEST_F(SyncDbEntries, DeleteMissingUidIsNoError) {
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "a.txt")));
    VELM_ASSERT_OK(delete_entry(db_, "zzz"));
    VELM_ASSERT_OK(delete_entry(db_, "u1"));
    EXPECT_TRUE(paths().empty());
}

TEST_F(SyncDbEntries, KindOtherThanFolderReadsAsFile) {
    // Turns off the enforcement of CHECK constraints on this connection, so that a kind the table
    // may refuse can be stored for the test.
    ASSERT_TRUE(db_.exec("PRAGMA ignore_check_constraints = ON").ok());
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, last_synced_at) "
                         "VALUES ('a','Folder','x','r1','p','x','t'), ('b','folder','y','r2','p','y','t')").ok());
    auto a = entry_by_uid(db_, "a");
    auto b = entry_by_uid(db_, "b");
    ASSERT_TRUE(a.ok() && b.ok());
    // Only the exact text 'folder' counts: 'Folder' with a capital reads as a file.
    EXPECT_EQ((*a)->kind, EntryKind::File);
    EXPECT_EQ((*b)->kind, EntryKind::Folder);
}

TEST_F(SyncDbEntries, DamagedPathReadsAsPlaceholderAndIsKeptOnWrite) {
    // The path climbs out of the notes folder with "..", so it does not parse as a relative path
    // and has to be stored by raw SQL.
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, last_synced_at) "
                         "VALUES ('bad','file','../escape.txt','r1','p','escape.txt','t')").ok());
    auto all = all_entries(db_);
    ASSERT_TRUE(all.ok()) << all.error().full();
    ASSERT_EQ(all->size(), 1u);
    // The query succeeds in spite of the bad path, so one damaged row does not hide all others.
    // The entry carries a placeholder path, with the stored text next to it in unparsed_path.
    Entry e = all->front();
    EXPECT_EQ(e.local_path.str(), "_invalid_");
    EXPECT_EQ(e.unparsed_path, std::optional<std::string>("../escape.txt"));

    // Not found by the placeholder, not moved by a rebase of it, and written
    // back with its stored text.
    auto found = entry_by_path(db_, P("_invalid_"));
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
    auto n = rebase_local_paths(db_, P("_invalid_"), P("elsewhere"));
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
    // Changes an unrelated field and writes the entry back. If the placeholder were stored, the
    // real text would be lost for good.
    e.base_name = "renamed";
    VELM_ASSERT_OK(upsert_entry(db_, e));
    EXPECT_EQ(testing::query_text(db_, "SELECT local_path FROM entries"), "../escape.txt");
}

TEST_F(SyncDbEntries, MistypedColumnFailsTheWholeQuery) {
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "a.txt")));
    // SQLite keeps text that is not a number as text even in an integer column, so 'big' is stored
    // and only reading it can fail.
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, base_size, last_synced_at) "
                         "VALUES ('u2','file','b.txt','r2','p','b.txt','big','t')").ok());
    auto all = all_entries(db_);
    // Unlike a damaged path, a wrong type fails the whole list, and the error names the column.
    ASSERT_FALSE(all.ok());
    EXPECT_NE(all.error().full().find("base_size"), std::string::npos) << all.error().full();
    EXPECT_FALSE(entry_by_uid(db_, "u2").ok());
    // Only queries that read the bad row fail; its neighbour can still be fetched alone.
    EXPECT_TRUE(entry_by_uid(db_, "u1").ok());
}

// Two entries whose paths differ only in letter case: the one stored
// first is found, also after the other one was written again.
TEST_F(SyncDbEntries, EntryByPathFindsTheFirstStoredOfOneKey) {
    // The uids run against the storing order, so a lookup that picked the lowest uid would wrongly
    // find u1.
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u2", "Plan.txt")));
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "plan.TXT")));
    Entry rewritten = make_entry("u2", "PLAN.txt");
    rewritten.base_name = "again";
    // The rewrite must update the row in place. Deleting and inserting it again would put u2 after
    // u1 and change which entry is found.
    VELM_ASSERT_OK(upsert_entry(db_, rewritten));
    auto got = entry_by_path(db_, P("plan.txt"));
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->uid, "u2");
    EXPECT_EQ((*got)->local_path.str(), "PLAN.txt");
}

TEST_F(SyncDbEntries, EntryByPathIgnoresLetterCase) {
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "Notes/Plan.txt")));
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u2", "Notes/Plan.txt.bak")));
    auto got = entry_by_path(db_, P("notes/plan.TXT"));
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->uid, "u1");
    // The whole key must match: notes/plan is the beginning of both stored paths but equals
    // neither.
    auto none = entry_by_path(db_, P("notes/plan"));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
}

// The narrow lookups of a new item's checks answer as entry_by_path does:
// any entry under the path's key, and the Drive id of the first stored one
// only when it is a folder.
TEST_F(SyncDbEntries, NarrowPathLookupsAgreeWithEntryByPath) {
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u1", "Work", EntryKind::Folder)));
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u2", "Work/Plan.txt")));
    // A file stored first under one key hides a folder stored after it.
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u3", "Docs")));
    // Docs and docs share one key and the file came first, so asking for Docs finds an entry but
    // gives no folder id.
    VELM_ASSERT_OK(upsert_entry(db_, make_entry("u4", "docs", EntryKind::Folder)));
    struct Case {
        const char* asked;
        bool any;
        std::optional<std::string> folder_id;
    };
    const Case cases[] = {
        {"Work", true, "r-u1"},         {"wORK", true, "r-u1"}, {"Work/Plan.txt", true, std::nullopt},
        {"work/plan.TXT", true, std::nullopt}, {"Docs", true, std::nullopt}, {"Work/Plan", false, std::nullopt},
        {"Other", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        auto any = entry_at_path(db_, P(c.asked));
        auto folder = folder_id_at_path(db_, P(c.asked));
        auto whole = entry_by_path(db_, P(c.asked));
        ASSERT_TRUE(any.ok() && folder.ok() && whole.ok());
        EXPECT_EQ(*any, c.any);
        EXPECT_EQ(*folder, c.folder_id);
        EXPECT_EQ(*any, whole->has_value());
        // The expected answer is also derived from entry_by_path, so the narrow lookups are held
        // to the full one and not just to the table above.
        const bool whole_is_folder = *whole && (*whole)->kind == EntryKind::Folder;
        EXPECT_EQ(folder->has_value(), whole_is_folder);
        if (whole_is_folder) {
            EXPECT_EQ(*folder, (*whole)->remote_id);
        }
    }
}

// One move of a path: what is stored before, the move, the sorted paths after it, and how many
// entries it changes.
struct RebaseCase {
    const char* name;
    std::vector<const char*> stored;
    const char* from;
    const char* to;
    std::vector<std::string> expected;  // sorted
    std::uint64_t count;
};

class SyncDbRebase : public SyncDbEntries, public ::testing::WithParamInterface<RebaseCase> {};

TEST_P(SyncDbRebase, MovesThePathAndEverythingBelowIt) {
    const RebaseCase& c = GetParam();
    int i = 0;
    // Uids count up from u0 and give each entry its own remote id, which must be unique.
    for (const char* p : c.stored) VELM_ASSERT_OK(upsert_entry(db_, make_entry("u" + std::to_string(i++), p)));
    auto n = rebase_local_paths(db_, P(c.from), P(c.to));
    ASSERT_TRUE(n.ok()) << n.error().full();
    EXPECT_EQ(*n, c.count);
    EXPECT_EQ(paths(), c.expected);
    // Every entry is found at its new path and none at the old one.
    for (const std::string& p : c.expected) {
        auto found = entry_by_path(db_, P(p.c_str()));
        ASSERT_TRUE(found.ok());
        EXPECT_TRUE(found->has_value()) << p;
    }
    // The old path must be empty only if something moved and the two keys differ; after a change
    // of letter case alone, the old spelling would still find the entry.
    if (c.count > 0 && RelPath::parse(c.from)->key() != RelPath::parse(c.to)->key()) {
        auto old = entry_by_path(db_, P(c.from));
        ASSERT_TRUE(old.ok());
        EXPECT_FALSE(old->has_value()) << c.from;
    }
}

// In the first case A, A/x.txt and A/Sub/y.txt move, giving a count of 3. AB/z.txt and a.txt begin
// with the same letter but are not below A, so they keep their paths.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncDbRebase,
    ::testing::Values(
        RebaseCase{"FolderAndChildren", {"A", "A/x.txt", "A/Sub/y.txt", "AB/z.txt", "a.txt"}, "A", "B",
                   {"AB/z.txt", "B", "B/Sub/y.txt", "B/x.txt", "a.txt"}, 3},
        RebaseCase{"KeysIgnoreCase", {"A/note.txt", "A/Deep/N.txt"}, "a", "Moved",
                   {"Moved/Deep/N.txt", "Moved/note.txt"}, 2},
        // Names that sort right beside "A/" in byte order ("-" and "."
        // before "/", "0" after it) are other folders.
        RebaseCase{"NeighboursInByteOrder", {"A", "A/x.txt", "A-b/y.txt", "A.d/z.txt", "A0/w.txt", "A/0.txt"}, "A",
                   "B", {"A-b/y.txt", "A.d/z.txt", "A0/w.txt", "B", "B/0.txt", "B/x.txt"}, 3},
        RebaseCase{"NothingMatches", {"x.txt", "Folder/y.txt"}, "Fold", "Other",
                   {"Folder/y.txt", "x.txt"}, 0},
        RebaseCase{"SingleFileRename", {"dir/old.txt", "dir/old.txt2"}, "dir/old.txt", "dir/new.txt",
                   {"dir/new.txt", "dir/old.txt2"}, 1},
        // The stored folder name is longer in bytes than the path it is
        // moved by ("ẞ" is three bytes, "ß" two, same key): the prefix is
        // cut by components, not by the byte length of `from`.
        RebaseCase{"PrefixCutByComponents", {"ẞ/x.txt", "ẞ/Sub/y.txt"}, "ß", "B",
                   {"B/Sub/y.txt", "B/x.txt"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::sync::database
