// The sync's mark of the notes folder and a file system's lost+found stay
// out of backups: a restore elsewhere must not carry the mark (it would
// pass a copy off as the synced folder), nor fragments as notes.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/create.hpp"
#include "support/temp_dir.hpp"
#include "zip_fixture.hpp"

namespace velmora::backup {
namespace {

TEST(BackupLeavesOut, TheFolderMarkAndLostAndFound) {
    test::TempDir tmp;
    const auto notes = tmp / "notes";
    test::write_file(notes / "a.txt", "alpha");
    test::write_file(notes / ".velmora-folder-id", "0f8e5c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b\n");
    test::write_file(notes / "lost+found/#1234", "a fragment");
    test::write_file(notes / "Disk/lost+found/#99", "another fragment");
    test::write_file(notes / "Disk/plan.txt", "plan");
    auto archive = create_backup(notes, tmp / "backups");
    ASSERT_TRUE(archive.ok()) << archive.error().full();
    std::vector<std::string> names;
    for (const auto& e : fixture::entries_of(*archive)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Disk/", "Disk/plan.txt", "a.txt"}));
}

}  // namespace
}  // namespace velmora::backup
