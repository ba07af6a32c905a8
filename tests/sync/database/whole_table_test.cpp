// Whole-table reads (the entries and the Drive mirror a planning pass
// loads) come back complete and in a list with no unused room, at sizes
// where a growing list would carry some.
#include <gtest/gtest.h>

#include <string>

#include "sync/database/db_fixture.hpp"

namespace velmora::sync::database {
namespace {

using testing::P;

using SyncDbWholeTable = testing::DbTest;

TEST_F(SyncDbWholeTable, EntriesAndMirrorRowsComeBackCompleteWithoutSpareRoom) {
    // 0 and 1 are the edges; 33 and 1000 leave room in a list that doubles.
    for (const int rows : {0, 1, 33, 1000}) {
        SCOPED_TRACE(rows);
        VELM_ASSERT_OK(execute(db_, "DELETE FROM entries"));
        VELM_ASSERT_OK(execute(db_, "DELETE FROM remote_items"));
        for (int i = 0; i < rows; ++i) {
            const std::string n = std::to_string(i);
            VELM_ASSERT_OK(upsert_entry(db_, Entry{.uid = "u" + n, .local_path = P(("n" + n + ".txt").c_str()),
                                                   .remote_id = "r" + n, .base_name = "n" + n + ".txt"}));
            VELM_ASSERT_OK(upsert_remote_item(db_, RemoteItem{.id = "r" + n, .name = "n" + n + ".txt",
                                                              .parent_id = "root", .mime = "text/plain"}));
        }
        auto entries = all_entries(db_);
        ASSERT_TRUE(entries.ok()) << entries.error().full();
        auto items = all_remote_items(db_);
        ASSERT_TRUE(items.ok()) << items.error().full();
        ASSERT_EQ(entries->size(), static_cast<std::size_t>(rows));
        ASSERT_EQ(items->size(), static_cast<std::size_t>(rows));
        EXPECT_EQ(entries->capacity(), entries->size());
        EXPECT_EQ(items->capacity(), items->size());
        if (rows > 0) {
            EXPECT_EQ(entries->back().uid, "u" + std::to_string(rows - 1));
            EXPECT_EQ(items->back().id, "r" + std::to_string(rows - 1));
        }
    }
}

}  // namespace
}  // namespace velmora::sync::database
