/*
 * Carries out a finished scan: it creates the folders first, then copies each note to a path where
 * it replaces nothing but a placeholder start note. A failure is added to the report and the run
 * goes on with the next entry. The lock is taken anew for each folder and each note, so other
 * users of the notes folder can get in between, and the free name is therefore chosen under the
 * same lock as the write.
 */
#include "legacy/import.hpp"

#include <system_error>

#include <fmt/format.h>

#include "backup/safe_target.hpp"
#include "legacy/case_twin.hpp"
#include "legacy/read_beneath.hpp"
#include "notes/manager.hpp"
#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "platform/fs.hpp"

namespace velmora::legacy {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

// A check that itself fails also refuses the path, so the write goes ahead only when the way is
// known to hold no link.
Status refuse_if_linked(const fs::path& notes_dir, const RelPath& rel, bool include_last) {
    auto linked = backup::symlink_on_the_way(notes_dir, rel, include_last);
    if (!linked) return std::move(linked).error();
    if (*linked) return Error("a symbolic link is on the way");
    return {};
}

// Nothing at the path, nor at a name that differs from it only in letter case.
bool free_at(const fs::path& notes_dir, const RelPath& path) {
    return !platform::something_at(path.to_fs(notes_dir)) && !case_twin(notes_dir, path);
}

// The planned target, or "<stem> (n)<ext>" for the first n = 2, 3, ... at
// which nothing exists.
RelPath first_free(const fs::path& notes_dir, const RelPath& planned) {
    // If "notes.txt" exists, a planned "Notes.txt" is not free either and becomes "Notes (2).txt",
    // or "(3)" when that is taken too.
    if (free_at(notes_dir, planned)) return planned;
    const auto parts = notes::paths::split_extension(planned.file_name());
    for (unsigned n = 2;; ++n) {
        const auto name = fmt::format("{} ({}){}", parts.stem, n, parts.extension.value_or(std::string_view{}));
        auto candidate = RelPath::child_of(planned.parent(), name);
        if (free_at(notes_dir, candidate)) return candidate;
    }
}

// Writes one note under the I/O lock; returns the path written to (for the
// error text) with the outcome.
Status write_item(const fs::path& notes_dir, const ImportItem& item, const std::string& bytes, RelPath& written_to) {
    written_to = item.target;
    // The placeholder is replaced in place. first_free would see it as taken and give the imported
    // start note a numbered name.
    if (item.target.str() == notes::manager::START_NOTE && start_note_is_placeholder(notes_dir)) {
        return notes::storage::atomic_write(item.target.to_fs(notes_dir), bytes);
    }
    if (auto s = refuse_if_linked(notes_dir, item.target, false); !s) return s;
    written_to = first_free(notes_dir, item.target);
    return notes::storage::write_new(written_to.to_fs(notes_dir), bytes);
}

}  // namespace

// The caller must not hold io_lock, because a std::mutex cannot be locked twice by the same
// thread.
ImportReport apply(const LegacyScan& scan, const fs::path& notes_dir, std::mutex& io_lock) {
    ImportReport report;
    for (const auto& folder : scan.folders) {
        std::lock_guard lock(io_lock);
        // Here the folder itself is checked as well as the way to it, since notes will be written
        // inside it.
        Status made = refuse_if_linked(notes_dir, folder, true);
        if (made) {
            std::error_code ec;
            fs::create_directories(folder.to_fs(notes_dir), ec);
            if (ec) made = Error(ec.message());
        }
        if (!made) report.errors.push_back(fmt::format("{}: {}", folder.str(), made.error().full()));
    }

    for (const auto& item : scan.items) {
        if (item.status == ImportStatus::AlreadyPresent) {
            ++report.skipped;
            continue;
        }
        const auto source_rel = RelPath::from_fs(item.source_root, item.source);
        // The source is read before the lock is taken, so a slow read does not hold up other work
        // on the notes.
        auto bytes = source_rel ? read_beneath(item.source_root, *source_rel)
                                : Result<std::string>(Error("not inside the legacy folder"));
        if (!bytes) {
            report.errors.push_back(fmt::format("{}: {}", item.source.string(), bytes.error().full()));
            continue;
        }
        std::lock_guard lock(io_lock);
        RelPath written_to = item.target;
        if (auto s = write_item(notes_dir, item, *bytes, written_to); !s) {
            report.errors.push_back(fmt::format("{}: {}", written_to.str(), s.error().full()));
            continue;
        }
        // The count follows the status given by the scan, not the name that first_free settled on.
        ++(item.status == ImportStatus::Renamed ? report.renamed : report.created);
    }
    return report;
}

}  // namespace velmora::legacy
