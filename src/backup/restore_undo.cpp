/*
 * Keeps track of what a restore changes below the notes folder and reverses it when a later step
 * fails. Folders are noted here as they are made, while the restore reports files and links after
 * each commit, so the lists hold only changes that took place. Undoing removes added files and
 * puts links back, then rewrites replaced notes from the safety backup, and takes the folders last
 * because rmdir removes only empty ones. The first failure that can't be ignored stops it.
 */
#include "backup/restore_undo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "backup/restore_write.hpp"
#include "backup/zip_reader.hpp"

namespace velmora::backup {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

// Streams the entry's data over the file at `target`, which gets `mode`.
Status write_back(const ZipReader& zip, const ZipEntry& entry, const fs::path& target, mode_t mode) {
    // The mode is passed in because the second attempt in rewrite_replaced runs after the target
    // was unlinked, when create would find no file to copy it from. An early return below drops
    // the staged file and leaves the target alone.
    auto staged = StagedFile::create(target, mode);
    if (!staged) return std::move(staged).error();
    auto damage = zip.read_chunks(entry, [&](std::string_view piece) { return staged->append(piece); });
    if (!damage) return std::move(damage).error();
    if (*damage) return Error(fmt::format("{} in the safety backup: {}", entry.name, (*damage)->reason));
    return staged->commit();
}

}  // namespace

Status RestoreUndo::make_folder_chain(std::string_view rel) {
    // The notes folder goes into the list before its subfolders, so the reverse walk in undo
    // reaches it last.
    if (::mkdir(notes_dir_.c_str(), 0777) == 0) created_folders_.push_back(notes_dir_);
    fs::path current = notes_dir_;
    while (!rel.empty()) {
        const auto slash = rel.find('/');
        current /= std::string(rel.substr(0, slash));
        rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
        if (::mkdir(current.c_str(), 0777) == 0) {
            created_folders_.push_back(current);
            continue;
        }
        const int err = errno;
        struct stat st {};
        // EEXIST is fine only when a folder is there. A file in the way is reported as ENOTDIR,
        // which names the real obstacle.
        if (err == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return Error::from_errno("creating " + current.string(), err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

Status RestoreUndo::make_folders(const RelPath& rel) { return make_folder_chain(rel.str()); }

Status RestoreUndo::make_parent(const RelPath& rel) {
    const std::string_view text = rel.str();
    const auto slash = text.rfind('/');
    // "a/b/n.md" gives "a/b"; a note at the top gives empty text, for which only the notes folder
    // itself is created if absent.
    return make_folder_chain(slash == std::string_view::npos ? std::string_view() : text.substr(0, slash));
}

Status RestoreUndo::rewrite_replaced(const fs::path& safety_backup) const {
    if (replaced_.empty()) return {};
    auto opened = ZipReader::open(safety_backup);
    if (!opened) return std::move(opened).error();
    const ZipReader& zip = **opened;
    std::map<std::string, ZipEntry> entries;
    for (std::uint64_t i = 0; i < zip.count(); ++i) {
        auto entry = zip.entry(i);
        if (!entry) return std::move(entry).error();
        // emplace keeps the first entry when a name occurs twice.
        entries.emplace(entry->name, *entry);
    }
    for (const auto& [rel, mode] : replaced_) {
        const auto found = entries.find(rel.str());
        if (found == entries.end()) return Error(fmt::format("{} is not in the safety backup", rel.str()));
        const fs::path target = rel.to_fs(notes_dir_);
        if (write_back(zip, found->second, target, mode)) continue;
        // A full volume: the restored version goes first to make room (the
        // safety backup still holds the note), then the note is written again.
        ::unlink(target.c_str());
        if (Status again = write_back(zip, found->second, target, mode); !again) return again;
    }
    return {};
}

Status RestoreUndo::undo(const fs::path& safety_backup) const {
    for (const auto& rel : added_) {
        const fs::path target = rel.to_fs(notes_dir_);
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) return Error::from_errno("removing " + target.string(), errno);
    }
    for (const auto& [rel, link] : replaced_links_) {
        const fs::path target = rel.to_fs(notes_dir_);
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) return Error::from_errno("removing " + target.string(), errno);
        // symlink fails when the path is taken, so the restored note had to be unlinked first.
        if (::symlink(link.c_str(), target.c_str()) != 0) return Error::from_errno("creating " + target.string(), errno);
    }
    if (Status rewritten = rewrite_replaced(safety_backup); !rewritten) return rewritten;
    // A folder that someone filled meanwhile stays, with what was put in.
    for (auto it = created_folders_.rbegin(); it != created_folders_.rend(); ++it) {
        // Going backwards removes "a/b" before "a". A folder already gone counts as removed, and
        // rmdir may report a non-empty one as either ENOTEMPTY or EEXIST.
        if (::rmdir(it->c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            return Error::from_errno("removing " + it->string(), errno);
    }
    return {};
}

}  // namespace velmora::backup
