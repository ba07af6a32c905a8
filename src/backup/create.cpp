#include "backup/create.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "backup/zip_writer.hpp"
#include "notes/names.hpp"
#include "notes/paths.hpp"
#include "platform/fs.hpp"
#include "utils/time.hpp"
#include "utils/utf8.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

struct Reserved {
    fs::path final_path;
    fs::path partial_path;
    int fd = -1;
};

// The first name "notes_<stamp>[_n].zip" that does not exist and whose
// ".partial" file this call could create exclusively.
Result<Reserved> reserve_archive_name(const fs::path& backups_dir, const std::string& stamp) {
    for (unsigned n = 1;; ++n) {
        const std::string name = n == 1 ? fmt::format("notes_{}.zip", stamp)
                                        : fmt::format("notes_{}_{}.zip", stamp, n);
        Reserved r{backups_dir / name, backups_dir / (name + ".partial")};
        if (platform::something_at(r.final_path)) continue;
        r.fd = ::open(r.partial_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (r.fd >= 0) {
            // Another backup may have finished under this name between the
            // look and the create (its ".partial" just renamed away).
            if (!platform::something_at(r.final_path)) return r;
            ::close(r.fd);
            ::unlink(r.partial_path.c_str());
            continue;
        }
        if (errno == EEXIST) continue;
        return Error::from_errno(fmt::format("creating {}", r.partial_path.string()), errno);
    }
}

struct DirEntry {
    std::string name;  // raw bytes
    fs::path path;
};

Result<std::vector<DirEntry>> list_sorted(const fs::path& dir) {
    std::vector<DirEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return Error(fmt::format("{}: {}", dir.string(), ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back({it->path().filename().native(), it->path()});
    }
    if (ec) return Error(fmt::format("{}: {}", dir.string(), ec.message()));
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return entries;
}

Status add_tree(ZipWriter& writer, const fs::path& notes_dir, const fs::path& dir) {
    auto entries = list_sorted(dir);
    if (!entries) return std::move(entries).error();
    for (const auto& entry : *entries) {
        if (notes::paths::is_ignored_name(utils::to_utf8_lossy(entry.name))) continue;
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0) {
            return Error::from_errno(entry.path.string(), errno);
        }
        if (S_ISLNK(st.st_mode)) continue;
        const auto rel = RelPath::from_fs(notes_dir, entry.path);
        if (!rel) continue;
        if (S_ISDIR(st.st_mode)) {
            if (auto s = writer.add_folder(rel->str()); !s) return s;
            if (auto s = add_tree(writer, notes_dir, entry.path); !s) return s;
        } else if (S_ISREG(st.st_mode)) {
            if (auto s = writer.add_file(rel->str(), entry.path, static_cast<std::uint64_t>(st.st_size)); !s) {
                return s;
            }
        }
    }
    return {};
}

// Each entry's compressor allocates about 270 KB and frees it again. With
// the C library's default, sliding thresholds, the first thousands of
// entries each map and unmap that memory or shrink the heap behind it, a
// system call or two per note. Fixed thresholds keep such blocks in the
// heap and its free top (up to a few MB) for the next entry; larger blocks
// are still mapped and returned at once. Set once for the process.
void keep_compressor_memory_in_heap() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
    });
}

Status write_archive(int fd, const fs::path& archive, const fs::path& notes_dir) {
    keep_compressor_memory_in_heap();
    auto writer = ZipWriter::create(fd);
    if (!writer) return std::move(writer).error();
    if (auto s = add_tree(**writer, notes_dir, notes_dir); !s) return s;
    if (auto s = (*writer)->finish(); !s) return s;
    if (const int err = platform::full_sync(fd); err != 0) return Error::from_errno("flushing " + archive.string(), err);
    return {};
}

}  // namespace

Result<fs::path> create_backup(const fs::path& notes_dir, const fs::path& backups_dir) {
    return create_backup_stamped(notes_dir, backups_dir, utils::file_timestamp());
}

Result<fs::path> create_backup_stamped(const fs::path& notes_dir, const fs::path& backups_dir,
                                       const std::string& stamp) {
    std::error_code ec;
    fs::create_directories(backups_dir, ec);
    if (ec) return Error(fmt::format("{}: {}", backups_dir.string(), ec.message()));

    auto reserved = reserve_archive_name(backups_dir, stamp);
    if (!reserved) return std::move(reserved).error();

    Status written = write_archive(reserved->fd, reserved->partial_path, notes_dir);
    const int close_rc = ::close(reserved->fd);
    if (written && close_rc != 0) written = Error::from_errno("closing " + reserved->partial_path.string(), errno);
    if (!written) {
        ::unlink(reserved->partial_path.c_str());
        return std::move(written).error();
    }

    // The final name was free when chosen; never replace an archive that
    // appeared there since.
    if (const int err = platform::rename_noreplace(reserved->partial_path, reserved->final_path); err != 0) {
        return Error::from_errno(fmt::format("renaming {}", reserved->partial_path.string()), err);
    }
    platform::sync_folder(backups_dir);
    return reserved->final_path;
}

}  // namespace velmora::backup
