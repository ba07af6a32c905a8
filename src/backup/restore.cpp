#include "backup/restore.hpp"

#include <sys/stat.h>

#include <optional>

#include <fmt/format.h>

#include "backup/create.hpp"
#include "backup/entry_filter.hpp"
#include "backup/restore_space.hpp"
#include "backup/restore_undo.hpp"
#include "backup/restore_write.hpp"
#include "backup/safe_target.hpp"
#include "backup/zip_reader.hpp"
#include "platform/fs.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

std::string link_message(const RelPath& path) {
    return fmt::format("{}: a symbolic link is on the way, not restored", path.str());
}

// Creates the folder with its missing parents unless a symbolic link lies
// on its way; returns false when it was refused for that reason.
Result<bool> create_folder(RestoreUndo& undo, const fs::path& notes_dir, const RelPath& folder) {
    auto linked = symlink_on_the_way(notes_dir, folder, true);
    if (!linked) return std::move(linked).error();
    if (*linked) return false;
    if (Status made = undo.make_folders(folder); !made) return std::move(made).error();
    return true;
}

enum class Outcome { Written, Skipped };

// The checks made again at write time: no symbolic link on the way, and
// for a `New` entry without overwriting, nothing that appeared at the
// target since. False when the entry is not to be written.
Result<bool> still_to_write(const fs::path& notes_dir, const RelPath& path, RestoreKind kind, bool overwrite,
                            std::vector<std::string>& messages) {
    auto linked = symlink_on_the_way(notes_dir, path, false);
    if (!linked) return std::move(linked).error();
    if (*linked) {
        messages.push_back(link_message(path));
        return false;
    }
    return !(kind == RestoreKind::New && !overwrite && platform::something_at(path.to_fs(notes_dir)));
}

// Puts the staged file in place of the target, noting for the undo what
// was there before.
Status commit_entry(StagedFile& staged, const fs::path& target, const RelPath& path, RestoreUndo& undo) {
    struct stat st {};
    const bool replacing = ::lstat(target.c_str(), &st) == 0;
    std::error_code ec;
    const fs::path link = replacing && S_ISLNK(st.st_mode) ? fs::read_symlink(target, ec) : fs::path();
    if (ec) return Error::from_errno("reading " + target.string(), ec.value());
    if (Status done = staged.commit(); !done) return done;
    if (!replacing) {
        undo.added(path);
    } else if (S_ISLNK(st.st_mode)) {
        undo.replaced_link(path, link.string());
    } else {
        undo.replaced(path, st.st_mode);
    }
    return {};
}

// One file entry: under the I/O lock the checks and a staged file beside
// the target; then, without the lock, the entry's data streamed into it
// (nobody else writes that file, and the user's saves need not wait for a
// large note); then, under the lock again, the checks once more and the
// staged file put in place, only when whole and intact.
Result<Outcome> write_entry(const ZipReader& zip, const ZipEntry& entry, const fs::path& notes_dir,
                            const RelPath& path, RestoreKind kind, bool overwrite, std::mutex& io_lock,
                            RestoreUndo& undo, std::vector<std::string>& messages) {
    const fs::path target = path.to_fs(notes_dir);
    std::optional<StagedFile> staged;
    {
        std::lock_guard lock(io_lock);
        auto wanted = still_to_write(notes_dir, path, kind, overwrite, messages);
        if (!wanted) return std::move(wanted).error();
        if (!*wanted) return Outcome::Skipped;
        if (restore_write_hook) {
            if (Status hooked = restore_write_hook(path); !hooked) return std::move(hooked).error();
        }
        if (Status made = undo.make_parent(path); !made) {
            return std::move(made).error().context("writing " + target.string());
        }
        auto created = StagedFile::create(target);
        if (!created) return std::move(created).error();
        staged.emplace(std::move(*created));
    }
    auto damage = zip.read_chunks(entry, [&](std::string_view piece) { return staged->append(piece); });
    if (!damage) return std::move(damage).error();
    if (*damage) {
        messages.push_back(fmt::format("{}: {}, not restored", entry.name, (*damage)->reason));
        return Outcome::Skipped;
    }
    std::lock_guard lock(io_lock);
    auto wanted = still_to_write(notes_dir, path, kind, overwrite, messages);
    if (!wanted) return std::move(wanted).error();
    if (!*wanted) return Outcome::Skipped;
    if (Status done = commit_entry(*staged, target, path, undo); !done) return std::move(done).error();
    return Outcome::Written;
}

// Writes the preview's folders and files; every change goes into `undo`.
Status restore_into(const BackupPreview& preview, const fs::path& notes_dir, bool overwrite, std::mutex& io_lock,
                    RestoreUndo& undo, RestoreReport& report) {
    auto opened = ZipReader::open(preview.archive);
    if (!opened) return std::move(opened).error();
    const ZipReader& zip = **opened;
    const auto kinds = kinds_by_path(preview.items);

    for (const auto& folder : preview.folders) {
        std::lock_guard lock(io_lock);
        auto created = create_folder(undo, notes_dir, folder);
        if (!created) return std::move(created).error();
        if (!*created) report.messages.push_back(link_message(folder));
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
        auto outcome =
            write_entry(zip, *entry, notes_dir, *path, kind->second, overwrite, io_lock, undo, report.messages);
        if (!outcome) return std::move(outcome).error();
        ++(*outcome == Outcome::Written ? report.written : report.skipped);
    }
    return {};
}

// Refuses when what the restore would write no longer fits on the notes
// folder's volume as it is now.
Status check_space(const BackupPreview& preview, const fs::path& notes_dir, bool overwrite) {
    auto space = volume_space(notes_dir);
    if (!space) return std::move(space).error();
    const auto shortfall = space_shortfall(preview, overwrite, *space);
    if (!shortfall) return {};
    return Error(RestoreFailure::NoRoom, fmt::format("not enough free space to restore: {} needed, {} free", human_size(shortfall->needed),
                             human_size(shortfall->free)));
}

}  // namespace

Result<RestoreReport> restore_backup(const BackupPreview& preview, const fs::path& notes_dir,
                                     const fs::path& backups_dir, bool overwrite, std::mutex& io_lock) {
    if (Status room = check_space(preview, notes_dir, overwrite); !room) return std::move(room).error();
    RestoreReport report;
    auto safety = create_backup(notes_dir, backups_dir);
    if (!safety) return std::move(safety).error().context("creating safety backup");
    report.safety_backup = *safety;
    // The safety backup may have taken the room, when it lives on the same volume.
    if (Status room = check_space(preview, notes_dir, overwrite); !room) return std::move(room).error();

    RestoreUndo undo(notes_dir);
    Status restored = restore_into(preview, notes_dir, overwrite, io_lock, undo, report);
    if (restored) return report;

    std::lock_guard lock(io_lock);
    if (Status undone = undo.undo(report.safety_backup); !undone) {
        return std::move(restored).error().context(
            fmt::format("restore failed part-way and could not be undone ({}); the safety backup {} holds the notes "
                        "as they were",
                        undone.error().full(), report.safety_backup.string()));
    }
    return std::move(restored).error().context("restore undone, the notes folder is as it was");
}

}  // namespace velmora::backup
