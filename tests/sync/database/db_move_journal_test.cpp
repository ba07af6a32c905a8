// The note manager journals its renames and moves into sync.db, and the
// next replay carries the sync entries along.
#include <gtest/gtest.h>

#include "notes/manager.hpp"
#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using notes::paths::RelPath;

using testing::P;

// Adds a reader for the journal table to the database fixture. The journal under test writes
// through a connection of its own, while db_ looks at the same file from outside.
class SyncDbNoteJournal : public testing::DbTest {
protected:
    // Returns the journalled moves as "from -> to" in the order of seq, which is the order a
    // replay has to follow.
    std::vector<std::string> journal_rows() {
        auto stmt = Statement::prepare(db_, "SELECT from_path || ' -> ' || to_path FROM local_moves ORDER BY seq");
        EXPECT_TRUE(stmt.ok());
        auto rows = collect_rows<std::string>(*stmt, [](const Statement& s) { return s.text(0); });
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? *rows : std::vector<std::string>{};
    }
};

// Runs the whole path from file operations to the sync entry: the manager renames and moves real
// files, each step lands in the journal, and one replay brings the entry to its final place.
TEST_F(SyncDbNoteJournal, EveryRenameAndMoveOfTheNoteManagerIsJournalled) {
    auto journal = DbMoveJournal::open(dir_ / "sync.db");
    ASSERT_TRUE(journal.ok()) << journal.error().full();
    // The manager takes over the journal, so from here on the test sees it only through the rows
    // in the database.
    notes::manager::NoteManager notes(dir_ / "Notes", dir_ / "Trash", std::make_shared<std::mutex>(),
                                      std::move(*journal));
    VELM_ASSERT_OK(notes.ensure_root());
    auto folder = notes.create_folder(std::nullopt, "Work");
    ASSERT_TRUE(folder.ok());
    auto note = notes.create_note(std::nullopt, "plan.txt");
    ASSERT_TRUE(note.ok()) << note.error().full();
    // The entry is stored under the note's first path and is not touched again until the replay.
    VELM_ASSERT_OK(upsert_entry(db_, {.uid = "u", .local_path = *note, .remote_id = "r",
                                      .last_synced_at = "t"}));

    // Only letter case changes, so both paths have the same key; the move must still be
    // journalled, or the entry would keep the old spelling.
    auto renamed = notes.rename(*note, "Plan.txt");  // a case-only rename
    ASSERT_TRUE(renamed.ok()) << renamed.error().full();
    // Each call works on the path the previous one returned, as the earlier path no longer names
    // the note.
    auto moved = notes.move_into(*renamed, *folder);
    ASSERT_TRUE(moved.ok()) << moved.error().full();
    auto folder_renamed = notes.rename(*folder, "Jobs");
    ASSERT_TRUE(folder_renamed.ok());

    EXPECT_EQ(journal_rows(), (std::vector<std::string>{"plan.txt -> Plan.txt", "Plan.txt -> Work/Plan.txt",
                                                        "Work -> Jobs"}));
    // Replayed in order, the entry goes from plan.txt to Plan.txt, then Work/Plan.txt, then
    // Jobs/Plan.txt. In another order the rename of Work would come too early to find the note
    // inside it.
    auto n = apply_local_moves(db_);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 3u);
    auto e = entry_by_uid(db_, "u");
    ASSERT_TRUE(e.ok() && e->has_value());
    EXPECT_EQ((*e)->local_path.str(), "Jobs/Plan.txt");
}

// Each move moves the open conflicts rows at once, in their note and copy
// paths: the item itself and what lies below it, letter case ignored;
// neighbours whose names only begin alike and resolved rows stay.
TEST_F(SyncDbNoteJournal, OpenConflictRowsFollowEachMoveAtOnce) {
    auto journal = DbMoveJournal::open(dir_ / "sync.db");
    ASSERT_TRUE(journal.ok()) << journal.error().full();
    struct Row {
        const char* path;
        std::optional<std::string> copy;
        const char* want_path;
        std::optional<std::string> want_copy;
    } rows[] = {
        {"w/n.txt", "w/n_conflict_pc_1.txt", "g/w/n.txt", "g/w/n_conflict_pc_1.txt"},
        {"W/deep/x.txt", std::nullopt, "g/w/deep/x.txt", std::nullopt},
        {"top.txt", "w/top_conflict_pc_1.txt", "top.txt", "g/w/top_conflict_pc_1.txt"},
        {"wx/n.txt", "wx/n_conflict_pc_1.txt", "wx/n.txt", "wx/n_conflict_pc_1.txt"},
        {"w", std::nullopt, "g/w", std::nullopt},
    };
    for (const Row& r : rows)
        VELM_ASSERT_OK(add_conflict(db_, "edit_edit", P(r.path),
                                    r.copy ? std::optional(P(r.copy->c_str())) : std::nullopt, "d", std::nullopt));
    // Added last, so it is the newest and comes first in the list, which is how its id is picked
    // for resolving below.
    VELM_ASSERT_OK(add_conflict(db_, "edit_edit", P("w/old.txt"), std::nullopt, "d", std::nullopt));
    auto before = open_conflicts(db_);
    ASSERT_TRUE(before.ok());
    VELM_ASSERT_OK(resolve_conflict(db_, before->front().id));  // the newest: w/old.txt

    (*journal)->record_move(P("w"), P("g/w"));
    // No replay has run yet, so any changed path here comes from record_move itself.
    auto after = open_conflicts(db_);
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The list runs newest first and the table in insertion order, so the index is turned
        // round: with five rows, i = 0 reads after[4].
        const auto& got = (*after)[std::size(rows) - 1 - i];  // newest first
        // The moved part takes the spelling of the destination, so W/deep/x.txt becomes
        // g/w/deep/x.txt, while wx/n.txt only shares its first letter and stays.
        EXPECT_EQ(got.path, rows[i].want_path) << rows[i].path;
        EXPECT_EQ(got.copy_path, rows[i].want_copy) << rows[i].path;
    }
    // A resolved row is history and keeps the path it had, although w/old.txt lay inside the moved
    // folder.
    auto resolved = Statement::prepare(db_, "SELECT path FROM conflicts WHERE resolved_at IS NOT NULL");
    ASSERT_TRUE(resolved.ok());
    auto old = collect_rows<std::string>(*resolved, [](const Statement& s) { return s.text(0); });
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(*old, (std::vector<std::string>{"w/old.txt"}));
    EXPECT_EQ(journal_rows(), (std::vector<std::string>{"w -> g/w"}));
}

// The file has already been moved when the journal is told, so record_move has no way to report an
// error and must return normally even if nothing can be written.
TEST_F(SyncDbNoteJournal, FailedJournalWriteDoesNotFailTheMove) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir_ / "sync.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    DbMoveJournal journal{Connection(raw)};
    journal.record_move(P("a.txt"), P("b.txt"));  // logged, not thrown or returned
    EXPECT_TRUE(journal_rows().empty());
}

TEST_F(SyncDbNoteJournal, NewerDatabaseGivesNoJournal) {
    // One above the schema version this code knows stands for a database written by a newer
    // release.
    const std::string newer = "PRAGMA user_version = " + std::to_string(kSchemaVersion + 1);
    ASSERT_TRUE(db_.exec(newer.c_str()).ok());
    auto journal = DbMoveJournal::open(dir_ / "sync.db");
    // Opening must fail with a message rather than write into a layout it does not know.
    ASSERT_FALSE(journal.ok());
    EXPECT_NE(journal.error().full().find("newer than this app"), std::string::npos);
}

}  // namespace
}  // namespace velmora::sync::database
