#include "backup/inspect.hpp"

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "backup/entry_filter.hpp"
#include "backup/safe_target.hpp"
#include "backup/zip_reader.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;

namespace {

// Whether the file at `target` holds exactly `data`; false when it can't
// be read.
bool same_bytes(const fs::path& target, const std::string& data) {
    std::ifstream in(target, std::ios::binary);
    if (!in) return false;
    std::string buffer(64 * 1024, '\0');
    std::size_t offset = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        if (offset + n > data.size() || data.compare(offset, n, buffer, 0, n) != 0) return false;
        offset += n;
    }
    return !in.bad() && offset == data.size();
}

Result<RestoreKind> classify(const fs::path& notes_dir, const notes::paths::RelPath& path,
                             const std::string& data) {
    // Nothing is compared through a symbolic link on the way; the restore
    // will refuse such a target anyway.
    auto linked = symlink_on_the_way(notes_dir, path, false);
    if (!linked) return std::move(linked).error();
    if (*linked) return RestoreKind::New;
    const fs::path target = path.to_fs(notes_dir);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return RestoreKind::New;
    return same_bytes(target, data) ? RestoreKind::Identical : RestoreKind::Overwrite;
}

}  // namespace

Result<BackupPreview> inspect_backup(const fs::path& archive, const fs::path& notes_dir) {
    auto opened = ZipReader::open(archive);
    if (!opened) return std::move(opened).error();
    const ZipReader& zip = **opened;
    const std::uint64_t count = zip.count();
    if (count > kMaxEntries) return Error(fmt::format("backup has too many entries ({})", count));

    BackupPreview preview;
    preview.archive = archive;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = zip.entry(i);
        if (!entry) return std::move(entry).error();
        const auto path = entry_rel_path(*entry);
        if (!path) {
            preview.skipped.push_back(entry->name);
            continue;
        }
        if (entry->is_folder()) {
            preview.folders.push_back(*path);
            continue;
        }
        if (entry->size > kMaxEntryBytes) {
            preview.skipped.push_back(fmt::format("{} (too large)", entry->name));
            continue;
        }
        preview.total_size += entry->size;
        if (preview.total_size > kMaxTotalBytes) return Error("backup is too large to restore");
        auto data = zip.read(*entry);
        if (!data) return std::move(data).error();
        if (const auto* damaged = std::get_if<DamagedEntry>(&*data)) {
            preview.total_size -= entry->size;
            preview.skipped.push_back(fmt::format("{} (damaged: {})", entry->name, damaged->reason));
            continue;
        }
        auto kind = classify(notes_dir, *path, std::get<std::string>(*data));
        if (!kind) return std::move(kind).error();
        preview.items.push_back({*path, entry->size, *kind});
    }
    return preview;
}

std::map<std::string, RestoreKind> kinds_by_path(const std::vector<RestoreItem>& items) {
    std::map<std::string, RestoreKind> kinds;
    for (const auto& item : items) kinds[item.path.str()] = item.kind;
    return kinds;
}

}  // namespace velmora::backup
