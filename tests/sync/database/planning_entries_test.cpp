#include <gtest/gtest.h>

#include <fmt/format.h>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using testing::P;

std::string opt(const std::optional<std::string>& text) { return text ? "'" + *text + "'" : "NULL"; }
std::string opt(const std::optional<std::string_view>& text) {
    return text ? "'" + std::string(*text) + "'" : "NULL";
}
std::string opt(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "NULL"; }

// Every column planning reads, as whole entries hold it.
std::string planning_columns(const Entry& e) {
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", e.uid, entry_kind_text(e.kind), e.local_path.str(),
                       e.remote_id, e.base_parent_id, e.base_name, opt(e.base_sha256), opt(e.base_md5),
                       opt(e.remote_version), opt(e.unparsed_path));
}

// The same, as a packed entry holds it.
std::string planning_columns(const PlanningEntry& e) {
    const std::optional<std::string> unparsed =
        e.unparsed() ? std::optional<std::string>(std::string(e.stored_path())) : std::nullopt;
    return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", e.uid(), entry_kind_text(e.kind), e.local_path.str(),
                       e.remote_id(), e.base_parent_id(), e.base_name(), opt(e.base_sha256()), opt(e.base_md5()),
                       opt(e.remote_version), opt(unparsed));
}

// An entry with every column set and ids as long as Drive's.
Entry entry(const std::string& uid, const char* path, EntryKind kind = EntryKind::File) {
    Entry e = testing::make_entry(uid, path, kind);
    e.remote_id = "1" + std::string(32, 'r') + uid;
    e.base_parent_id = "1" + std::string(32, 'p');
    return e;
}

std::string long_path() {
    std::string path;
    for (int i = 0; i < 30; ++i) path += fmt::format("Ärger-日本語-{}/", i);
    return path + "Ünïcödé note with a rather long name.txt";
}

class SyncDbPlanningEntries : public testing::DbTest {
protected:
    void store(const Entry& e) { VELM_ASSERT_OK(upsert_entry(db_, e)); }

    // Every row read whole and packed: the same rows in the same order,
    // column for column.
    void expect_packed_reads_as_whole() {
        auto whole = all_entries(db_);
        ASSERT_TRUE(whole.ok()) << whole.error().full();
        auto packed = entries_for_planning(db_);
        ASSERT_TRUE(packed.ok()) << packed.error().full();
        ASSERT_EQ(packed->size(), whole->size());
        for (std::size_t i = 0; i < whole->size(); ++i) {
            EXPECT_EQ(planning_columns((*packed)[i]), planning_columns((*whole)[i])) << "row " << i;
            EXPECT_EQ(planning_columns(PlanningEntry::from((*whole)[i])), planning_columns((*whole)[i]))
                << "row " << i;
        }
    }
};

// Each row differs from an ordinary one in what packing could lose: texts
// empty or long, digests absent or present but empty, paths that differ
// only in case, and a stored path that does not parse.
TEST_F(SyncDbPlanningEntries, EveryKindOfRowReadsAsTheWholeRowSays) {
    store(entry("plain", "Notes/a.txt"));
    Entry folder = entry("folder", "Notes", EntryKind::Folder);
    folder.base_sha256 = folder.base_md5 = std::nullopt;
    folder.remote_version = std::nullopt;
    store(folder);
    Entry empty_digests = entry("empty-digests", "b.txt");
    empty_digests.base_sha256 = empty_digests.base_md5 = "";
    store(empty_digests);
    Entry empty_texts = entry("", "c.txt");
    empty_texts.base_parent_id = empty_texts.base_name = "";
    store(empty_texts);
    Entry long_one = entry("long", long_path().c_str());
    long_one.remote_id = std::string(5000, 'x');
    long_one.base_name = std::string(300, 'n');
    store(long_one);
    store(entry("same-key-1", "Notes/Same.txt"));
    store(entry("same-key-2", "notes/SAME.txt"));
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, "
                         "base_md5, last_synced_at) VALUES ('bad','file','../escape/ü.txt','r-bad','p','ü.txt',"
                         "'d41d8cd98f00b204e9800998ecf8427e','t')")
                    .ok());
    expect_packed_reads_as_whole();

    auto packed = entries_for_planning(db_);
    ASSERT_TRUE(packed.ok());
    const PlanningEntry& bad = packed->back();
    EXPECT_TRUE(bad.unparsed());
    EXPECT_EQ(bad.local_path.str(), "_invalid_");
    EXPECT_EQ(bad.stored_path(), "../escape/ü.txt");
    EXPECT_EQ(bad.base_sha256(), std::nullopt);
}

// A copy owns its texts: it reads the same after the original is gone,
// and so do entries moved as their list grows.
TEST_F(SyncDbPlanningEntries, CopiesAndMovedEntriesKeepTheirTexts) {
    const Entry whole = entry("u1", long_path().c_str());
    std::optional<PlanningEntry> original = PlanningEntry::from(whole);
    const PlanningEntry copy = *original;
    PlanningEntry assigned = PlanningEntry::from(entry("other", "x.txt"));
    assigned = copy;
    original.reset();
    EXPECT_EQ(planning_columns(copy), planning_columns(whole));
    EXPECT_EQ(planning_columns(assigned), planning_columns(whole));

    std::vector<PlanningEntry> grown;
    for (int i = 0; i < 100; ++i) grown.push_back(PlanningEntry::from(entry(std::to_string(i), "n.txt")));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(grown[static_cast<std::size_t>(i)].uid(), std::to_string(i));
}

// A planning pass reads entries without three columns and writes back
// only the paths of the ones that moved: the rest of each row, the
// columns it never read included, stays as stored.
TEST_F(SyncDbPlanningEntries, PlanningReadLeavesThreeColumnsAndPathWriteKeepsThem) {
    const Entry stored = entry("u1", "Notes/Plan.txt");
    store(stored);
    auto read = entries_for_planning(db_);
    ASSERT_TRUE(read.ok()) << read.error().full();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(planning_columns(read->front()), planning_columns(stored));

    PlanningEntry moved = read->front();
    moved.local_path = P("Other/PLAN.txt");
    VELM_ASSERT_OK(set_entry_path(db_, moved));
    auto got = entry_by_uid(db_, "u1");
    ASSERT_TRUE(got.ok());
    ASSERT_TRUE(got->has_value());
    Entry whole = stored;
    whole.local_path = P("Other/PLAN.txt");
    EXPECT_EQ(**got, whole);
    auto by_path = entry_by_path(db_, P("other/plan.txt"));
    ASSERT_TRUE(by_path.ok());
    ASSERT_TRUE(by_path->has_value());
    EXPECT_EQ((*by_path)->uid, "u1");
}

// An entry whose path does not parse is written back with its stored
// text and no key, never with the placeholder.
TEST_F(SyncDbPlanningEntries, DamagedPathIsWrittenBackAsStored) {
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, "
                         "last_synced_at) VALUES ('bad','file','a//b.txt','r1','p','b.txt','t')")
                    .ok());
    auto read = entries_for_planning(db_);
    ASSERT_TRUE(read.ok()) << read.error().full();
    ASSERT_EQ(read->size(), 1u);
    VELM_ASSERT_OK(set_entry_path(db_, read->front()));
    EXPECT_EQ(testing::query_text(db_, "SELECT local_path FROM entries"), "a//b.txt");
    EXPECT_EQ(testing::query_int(db_, "SELECT count(*) FROM entries WHERE path_key IS NULL"), 1);
    auto found = entry_by_path(db_, P("_invalid_"));
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found->has_value());
}

// A mistyped column fails the read as it fails the whole read.
TEST_F(SyncDbPlanningEntries, MistypedColumnFailsTheRead) {
    store(entry("u1", "a.txt"));
    ASSERT_TRUE(db_.exec("INSERT INTO entries(uid, kind, local_path, remote_id, base_parent_id, base_name, "
                         "remote_version, last_synced_at) VALUES ('u2','file','b.txt','r2','p','b.txt','v9','t')")
                    .ok());
    auto read = entries_for_planning(db_);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().full().find("remote_version"), std::string::npos) << read.error().full();
}

}  // namespace
}  // namespace velmora::sync::database
