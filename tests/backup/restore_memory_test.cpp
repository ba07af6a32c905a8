// A large note is streamed from the archive to its file, never held whole:
// the process's peak memory while a 200 MiB entry is inspected and
// restored stays far below the entry's size.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backup/create.hpp"
#include "backup/inspect.hpp"
#include "backup/restore.hpp"
#include "small_volume.hpp"
#include "support/temp_dir.hpp"

namespace velmora::backup {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1024 * 1024;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
std::uint64_t status_bytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Starts a new peak: the kernel forgets the highest resident size so far.
bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(RestoreMemory, LargeEntryIsStreamedNotHeld) {
    test::TempDir tmp;
    // On a memory-backed volume when one can be mounted, so that flushing
    // the 200 MiB to a busy disk does not dominate the test's time; its
    // pages are not the process's memory.
    fixture::SmallVolume volume(tmp / "volume", 256 * kMiB);
    const fs::path notes = (volume.mounted() ? volume.root() : tmp.path()) / "notes";
    fs::create_directories(notes);
    const std::uint64_t size = 200 * kMiB;
    // The archive: a backup of a folder whose one note is 200 MiB of zeros
    // (a sparse file, quick to make).
    const fs::path source = tmp / "source";
    fs::create_directories(source / "huge");
    std::ofstream(source / "huge/zeros.bin").close();
    fs::resize_file(source / "huge/zeros.bin", size);
    auto made = create_backup(source, tmp / "made");
    ASSERT_TRUE(made.ok()) << made.error().full();
    const fs::path archive = *made;
    if (!reset_peak()) GTEST_SKIP() << "this system lets no process reset its peak memory (/proc/self/clear_refs)";
    const std::uint64_t resident = status_bytes("VmRSS");

    auto preview = inspect_backup(archive, notes);
    ASSERT_TRUE(preview.ok()) << preview.error().full();
    ASSERT_EQ(preview->items.size(), 1u);
    std::mutex io_lock;
    auto report = restore_backup(*preview, notes, notes.parent_path() / "backups", false, io_lock);
    ASSERT_TRUE(report.ok()) << report.error().full();
    EXPECT_EQ(report->written, 1u);
    const std::uint64_t peak = status_bytes("VmHWM");

    std::ifstream restored(notes / "huge/zeros.bin", std::ios::binary);
    std::string chunk(kMiB, 'x');
    std::uint64_t zeros = 0;
    while (restored.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || restored.gcount() > 0) {
        const auto n = static_cast<std::size_t>(restored.gcount());
        ASSERT_EQ(std::string_view(chunk.data(), n).find_first_not_of('\0'), std::string_view::npos)
            << "after byte " << zeros;
        zeros += n;
        if (n < chunk.size()) break;
    }
    EXPECT_EQ(zeros, size);
    EXPECT_LT(peak - std::min(peak, resident), 32 * kMiB) << "peak " << peak << ", before " << resident;
}

}  // namespace
}  // namespace velmora::backup
