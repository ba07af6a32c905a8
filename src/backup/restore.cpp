#include "backup/restore.hpp"

#include <system_error>

#include <fmt/format.h>

#include "backup/create.hpp"
#include "backup/entry_filter.hpp"
#include "backup/safe_target.hpp"
#include "backup/zip_reader.hpp"
#include "notes/storage.hpp"
#include "platform/fs.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

// Creates the folder with its missing parents unless a symbolic link lies
// on its way; returns false when it was refused for that reason.
Result<bool> create_folder(const fs::path& notes_dir, const RelPath& folder) {
    auto linked = symlink_on_the_way(notes_dir, folder, true);
    if (!linked) return std::move(linked).error();
    if (*linked) return false;
    std::error_code ec;
    const fs::path target = folder.to_fs(notes_dir);
    fs::create_directories(target, ec);
    if (ec) return Error(fmt::format("creating {}: {}", target.string(), ec.message()));
    return true;
}

enum class Outcome { Written, Skipped };

// One file entry under the I/O lock: the checks made again at write time,
// then the atomic write.
Result<Outcome> write_entry(const fs::path& notes_dir, const RelPath& path, RestoreKind kind, bool overwrite,
                            const std::string& data, std::vector<std::string>& messages) {
    auto linked = symlink_on_the_way(notes_dir, path, false);
    if (!linked) return std::move(linked).error();
    if (*linked) {
        messages.push_back(fmt::format("{}: a symbolic link is on the way, not restored", path.str()));
        return Outcome::Skipped;
    }
    const fs::path target = path.to_fs(notes_dir);
    if (kind == RestoreKind::New && !overwrite && platform::something_at(target)) return Outcome::Skipped;
    if (auto s = notes::storage::atomic_write(target, data); !s) return std::move(s).error();
    return Outcome::Written;
}

}  // namespace

Result<RestoreReport> restore_backup(const BackupPreview& preview, const fs::path& notes_dir,
                                     const fs::path& backups_dir, bool overwrite, std::mutex& io_lock) {
    RestoreReport report;
    auto safety = create_backup(notes_dir, backups_dir);
    if (!safety) return std::move(safety).error().context("creating safety backup");
    report.safety_backup = *safety;

    auto opened = ZipReader::open(preview.archive);
    if (!opened) return std::move(opened).error();
    const ZipReader& zip = **opened;
    const auto kinds = kinds_by_path(preview.items);

    for (const auto& folder : preview.folders) {
        std::lock_guard lock(io_lock);
        auto created = create_folder(notes_dir, folder);
        if (!created) return std::move(created).error();
        if (!*created) {
            report.messages.push_back(
                fmt::format("{}: a symbolic link is on the way, not restored", folder.str()));
        }
    }

    const std::uint64_t count = zip.count();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto entry = zip.entry(i);
        if (!entry) return std::move(entry).error();
        const auto path = entry_rel_path(*entry);
        if (!path || entry->is_folder()) continue;
        const auto kind = kinds.find(path->str());
        if (kind == kinds.end()) continue;
        if (kind->second == RestoreKind::Identical || (kind->second == RestoreKind::Overwrite && !overwrite)) {
            ++report.skipped;
            continue;
        }
        auto data = zip.read(*entry);
        if (!data) return std::move(data).error();
        if (const auto* damaged = std::get_if<DamagedEntry>(&*data)) {
            report.messages.push_back(fmt::format("{}: {}, not restored", entry->name, damaged->reason));
            ++report.skipped;
            continue;
        }
        std::lock_guard lock(io_lock);
        auto outcome = write_entry(notes_dir, *path, kind->second, overwrite, std::get<std::string>(*data),
                                   report.messages);
        if (!outcome) return std::move(outcome).error();
        ++(*outcome == Outcome::Written ? report.written : report.skipped);
    }
    return report;
}

}  // namespace velmora::backup
