/*
 * Decides whether the configured notes folder is the one synced last, and forgets the mapping to
 * Drive when it is not. SyncEngine::check_notes_folder gathers the folder's path, identity and
 * mark, compares them with the meta table, then either refreshes the stored path and identity or
 * resets them together with the mapping. A mark, once stored, settles the comparison alone; path
 * and identity serve until then. Marking is a separate step, which adopt_notes_folder takes once a
 * Drive root folder id is stored.
 */
#include "sync/engine/notes_folder.hpp"

#include <fmt/format.h>

#include "platform/fs.hpp"
#include "sync/database/meta.hpp"
#include "i18n/fmt.hpp"
#include "i18n/texts.hpp"
#include "sync/engine/engine.hpp"
#include "sync/engine/folder_mark.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

namespace {

std::string normal_path(const fs::path& folder) {
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec);
    if (ec) abs = folder;
    abs = abs.lexically_normal();
    // Normalising keeps a trailing slash, which shows as an empty file name; taking the parent
    // drops it, so /home/u/notes/ and /home/u/notes compare equal. The root folder has no relative
    // part and stays as it is.
    if (!abs.has_filename() && abs.has_relative_path()) abs = abs.parent_path();
    return utils::to_utf8_lossy(abs.native());
}

// An inode number alone does not tell folders apart: a folder deleted and
// made again often gets the number back at once. The creation time does.
std::optional<std::string> folder_identity(const fs::path& folder) {
    auto found = platform::file_identity(folder);
    if (!found) return std::nullopt;
    std::string id = fmt::format("{}:{}", found->device, found->inode);
    // The text is device:inode, for instance 42:1007, with the creation time as a third part where
    // the platform gives one.
    if (found->created) id += ":" + *found->created;
    return id;
}

}  // namespace

NotesFolderId identify_notes_folder(const fs::path& folder) {
    return NotesFolderId{normal_path(folder), folder_identity(folder), read_folder_mark(folder)};
}

Result<bool> is_other_notes_folder(database::Connection& db, const NotesFolderId& folder) {
    auto mark = database::get_meta(db, database::kMetaNotesDirMark);
    if (!mark) return std::move(mark).error();
    // With a mark stored, a folder that was moved or copied along with its mark is still the same
    // one, whatever its path or inode. A folder without a mark differs from any stored value, so
    // it counts as another.
    if (*mark) return folder.mark != **mark;
    auto path = database::get_meta(db, database::kMetaNotesDir);
    if (!path) return std::move(path).error();
    auto identity = database::get_meta(db, database::kMetaNotesDirId);
    if (!identity) return std::move(identity).error();
    if (*path && **path != folder.path) return true;
    // An identity missing on either side is no evidence of a change. With nothing stored at all,
    // as before the first sync, the answer is therefore false.
    return *identity && folder.identity && **identity != *folder.identity;
}

Status remember_notes_folder(database::Connection& db, const NotesFolderId& folder) {
    if (auto st = database::set_meta(db, database::kMetaNotesDir, folder.path); !st) return st;
    // An old identity left beside the new path would be compared with the folder next time and
    // could make it look like another one.
    if (!folder.identity) return database::delete_meta(db, database::kMetaNotesDirId);
    return database::set_meta(db, database::kMetaNotesDirId, *folder.identity);
}

Status reset_for_notes_folder(database::Connection& db, const NotesFolderId& folder) {
    // The mapping goes before the evidence against the folder. Were the mark dropped first and
    // this step then failed, path and identity might still match, and the old mapping would be
    // used for the wrong folder.
    if (auto st = database::reset_remote_mapping(db); !st) return st;
    // A mark left from the former folder would make every later check answer "other", and would
    // keep mark_notes_folder_once from marking this one.
    if (auto st = database::delete_meta(db, database::kMetaNotesDirMark); !st) return st;
    return remember_notes_folder(db, folder);
}

Result<bool> has_folder_mark(database::Connection& db) {
    auto mark = database::get_meta(db, database::kMetaNotesDirMark);
    if (!mark) return std::move(mark).error();
    return mark->has_value();
}

Status mark_notes_folder(database::Connection& db, const fs::path& folder) {
    std::optional<std::string> id = read_folder_mark(folder);
    // A mark already in the folder is taken over, not replaced, so another database that stored
    // the same mark still recognises the folder.
    if (!id) {
        id = new_uid();
        // The mark reaches the disk before sync.db names it: a crash in
        // between leaves a marked folder that the next run adopts again.
        if (auto st = write_folder_mark(folder, *id); !st) return st;
    }
    return database::set_meta(db, database::kMetaNotesDirMark, *id);
}

SyncResult<FolderCheck> SyncEngine::check_notes_folder() {
    const NotesFolderId folder = identify_notes_folder(settings.notes_dir);
    // A missing folder is the run's guard's to report.
    if (!folder.identity) return FolderCheck::Same;
    auto other = is_other_notes_folder(db, folder);
    if (!other) return SyncError::from(other.error());
    if (!*other) {
        // The same folder may have a new path or inode when its mark matched, so the stored values
        // are brought up to date on each check.
        if (auto st = remember_notes_folder(db, folder); !st) return SyncError::from(st.error());
        return FolderCheck::Same;
    }
    if (auto st = reset_for_notes_folder(db, folder); !st) return SyncError::from(st.error());
    log(database::LogLevel::Warn, settings.language == config::Language::Zh
                    ? "筆記資料夾 " + folder.path + " 不是上次同步的資料夾；將與 Google Drive 合併，不刪除任何筆記"
                    : "the notes folder " + folder.path +
                          " is not the one synced last; it is merged with Google Drive and nothing is deleted");
    return FolderCheck::MappingForgotten;
}

SyncStatus SyncEngine::adopt_notes_folder() {
    auto root = database::get_meta(db, database::kMetaRootFolderId);
    if (!root) return SyncError::from(root.error());
    // Until a Drive root folder is known, the notes folder is left without a mark and this counts
    // as success.
    if (!*root) return {};
    return mark_notes_folder_once();
}

SyncStatus SyncEngine::mark_notes_folder_once() {
    auto marked = has_folder_mark(db);
    if (!marked) return SyncError::from(marked.error());
    // A mark in the database ends the work here without a look at the disk; comparing it with the
    // folder's own is the task of check_notes_folder.
    if (*marked) return {};
    auto st = mark_notes_folder(db, settings.notes_dir);
    if (st) return {};
    // Without its mark a folder cannot be told from one made in its place
    // later; rather than guess then, nothing is synced.
    const std::string shown = utils::to_utf8_lossy(settings.notes_dir.native());
    const auto& texts = i18n::texts(settings.language);
    return SyncError::local(i18n::fmt(texts[i18n::Text::NotesFolderCannotBeMarked],
                                      {{"d", st.error().full()}, {"p", shown}}));
}

}  // namespace velmora::sync::engine
