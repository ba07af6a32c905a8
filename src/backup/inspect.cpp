#include "backup/inspect.hpp"

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "backup/entry_filter.hpp"
#include "backup/restore_space.hpp"
#include "backup/safe_target.hpp"
#include "backup/zip_reader.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;

namespace {

// Compares the pieces of an entry's data, as they come, with the file at a
// target, reading the file alongside. Only a regular file with exactly
// the entry's size is opened at all.
class TargetComparison {
public:
    TargetComparison(const fs::path& target, bool regular, std::uint64_t size) {
        std::error_code ec;
        if (!regular || fs::file_size(target, ec) != size || ec) return;
        in_.open(target, std::ios::binary);
        same_ = in_.is_open();
    }
    Status feed(std::string_view piece) {
        if (!same_) return {};
        buffer_.resize(piece.size());
        in_.read(buffer_.data(), static_cast<std::streamsize>(piece.size()));
        same_ = static_cast<std::size_t>(in_.gcount()) == piece.size() && piece == buffer_;
        return {};
    }
    // True when the file held exactly the bytes fed, no more.
    bool same() { return same_ && in_.peek() == std::ifstream::traits_type::eof() && !in_.bad(); }

private:
    std::ifstream in_;
    std::string buffer_;
    bool same_ = false;
};

// Whether classifying `path` means comparing bytes: a regular file is
// there and no symbolic link lies on the way (the restore will refuse
// such a target anyway, so nothing is compared through one).
Result<bool> regular_target(const fs::path& notes_dir, const notes::paths::RelPath& path) {
    auto linked = symlink_on_the_way(notes_dir, path, false);
    if (!linked) return std::move(linked).error();
    if (*linked) return false;
    const fs::path target = path.to_fs(notes_dir);
    struct stat st {};
    return ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Result<BackupPreview> inspect_backup(const fs::path& archive, const fs::path& notes_dir) {
    auto opened = ZipReader::open(archive);
    if (!opened) return std::move(opened).error();
    const ZipReader& zip = **opened;
    const std::uint64_t count = zip.count();
    if (count > kMaxEntries)
        return Error(InspectFailure::TooLarge, fmt::format("backup has too many entries ({})", count));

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
        if (preview.total_size > kMaxTotalBytes) return Error(InspectFailure::TooLarge, "backup is too large to restore");
        auto regular = regular_target(notes_dir, *path);
        if (!regular) return std::move(regular).error();
        TargetComparison comparison(path->to_fs(notes_dir), *regular, entry->size);
        auto damage = zip.read_chunks(*entry, [&](std::string_view piece) { return comparison.feed(piece); });
        if (!damage) return std::move(damage).error();
        if (*damage) {
            preview.total_size -= entry->size;
            preview.skipped.push_back(fmt::format("{} (damaged: {})", entry->name, (*damage)->reason));
            continue;
        }
        const RestoreKind kind = !*regular ? RestoreKind::New
                                 : comparison.same() ? RestoreKind::Identical
                                                     : RestoreKind::Overwrite;
        preview.items.push_back({*path, entry->size, kind});
    }
    auto space = volume_space(notes_dir);
    if (!space) return std::move(space).error();
    preview.space = *space;
    return preview;
}

std::map<std::string, RestoreKind> kinds_by_path(const std::vector<RestoreItem>& items) {
    std::map<std::string, RestoreKind> kinds;
    for (const auto& item : items) kinds[item.path.str()] = item.kind;
    return kinds;
}

}  // namespace velmora::backup
