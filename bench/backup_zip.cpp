// Backing up the generated notes folder (20,000 notes, about 200 MB) with
// create_backup against Info-ZIP's `zip -r -6` on the same folder, both
// deflating at level 6 into an archive in the same scratch folder.
// Target: the backup is no slower than Info-ZIP.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "backup/create.hpp"
#include "support/notes_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// `zip -q -r -6 <archive> .` run inside `dir`, so that the entry names are
// relative like ours; returns zip's exit status (-1 when it didn't run).
int info_zip(const fs::path& dir, const fs::path& archive) {
    const char* argv[] = {"zip", "-q", "-r", "-6", archive.c_str(), ".", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, "zip", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    using namespace velmora;
    std::printf("preparing notes folder in %s ...\n", bench::bench_data_dir().c_str());
    const bench::NotesFixture f = bench::ensure_notes_fixture(bench::bench_data_dir());
    std::printf("notes folder: %zu notes, %zu folders, %.1f MB\n", f.notes, f.folders,
                static_cast<double>(f.bytes) / (1024.0 * 1024.0));

    const fs::path scratch = bench::bench_data_dir().parent_path() / "velmora-bench-backups";
    fs::remove_all(scratch);
    fs::create_directories(scratch);

    std::uintmax_t ours_bytes = 0;
    bool failed = false;
    const int runs = 3;
    auto backup_once = [&] {
        auto archive = backup::create_backup(f.root, scratch);
        if (!archive) {
            std::fprintf(stderr, "backup failed: %s\n", archive.error().full().c_str());
            failed = true;
            return;
        }
        ours_bytes = fs::file_size(*archive);
        fs::remove(*archive);
    };
    // The first backup of a process is timed alone: it is the one a user
    // waits for, before the allocator has settled.
    const double first = bench::seconds_of(backup_once);
    const double ours = bench::median_seconds(runs, backup_once);
    std::uintmax_t zip_bytes = 0;
    int zip_status = 0;
    const fs::path zip_archive = scratch / "info-zip.zip";
    const double zip = bench::median_seconds(runs, [&] {
        fs::remove(zip_archive);
        zip_status = info_zip(f.root, zip_archive);
        if (zip_status == 0) zip_bytes = fs::file_size(zip_archive);
    });
    fs::remove_all(scratch);
    if (failed) return 1;
    if (zip_status != 0) {
        std::fprintf(stderr, "zip failed (status %d)\n", zip_status);
        return 1;
    }

    const double ratio = ours / zip, first_ratio = first / zip;
    std::printf("%-30s %10s %12s\n", "", "median ms", "archive MB");
    std::printf("%-30s %10.1f %12.1f\n", "create_backup, first", first * 1000.0,
                static_cast<double>(ours_bytes) / (1024.0 * 1024.0));
    std::printf("%-30s %10.1f %12.1f\n", "create_backup (deflate 6)", ours * 1000.0,
                static_cast<double>(ours_bytes) / (1024.0 * 1024.0));
    std::printf("%-30s %10.1f %12.1f\n", "zip -r -6 (Info-ZIP)", zip * 1000.0,
                static_cast<double>(zip_bytes) / (1024.0 * 1024.0));
    std::printf("ratio first backup/zip: %.2fx (target <= 1.00x) %s\n", first_ratio,
                first_ratio <= 1.0 ? "OK" : "SLOWER THAN TARGET");
    std::printf("ratio backup/zip: %.2fx (target <= 1.00x) %s\n", ratio, ratio <= 1.0 ? "OK" : "SLOWER THAN TARGET");
    return 0;
}
