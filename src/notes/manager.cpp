/*
 * Carries out the user's changes to the notes folder on disk. A typed name is trimmed and checked
 * before any lock is taken. Creating, deleting and moving then test the disk under the I/O lock,
 * in the same hold as the change itself. rename and move_into only work out the new path and leave
 * the rest to move_path, which moves the item and reports it to the journal; delete_item leaves
 * the removal to trash_locked. Reading and hashing take no lock.
 */
#include "notes/manager.hpp"

#include <cerrno>
#include <exception>
#include <fmt/format.h>
#include <sys/stat.h>

#include "notes/spelling.hpp"
#include "platform/fs.hpp"
#include "platform/trash.hpp"
#include "utils/hash.hpp"
#include "utils/log.hpp"
#include "utils/unicode.hpp"

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

// Validity is tested first, so ".." is refused as InvalidName, while ".plan", which is a valid
// name, is refused as HiddenName. The second test also catches names without a leading dot, such
// as "draft.tmp" or "lost+found".
Status check_new_name(const std::string& name) {
    if (!paths::is_valid_name(name)) return Error(Refusal::InvalidName, "invalid name: " + name);
    if (paths::is_ignored_name(name))
        return Error(Refusal::HiddenName, "names starting with '.' or temporary names are not allowed: " + name);
    return {};
}

// When no absolute path can be made, the path is kept as given, so that this failure does not stop
// the constructor.
fs::path absolute_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

}  // namespace

// " Plan " becomes "Plan.txt", but "v1.2" stays as typed because ".2" counts as an extension.
// Blank input becomes ".txt", which check_new_name then refuses as a hidden name.
std::string new_note_name(std::string_view typed) {
    std::string name(utils::trim_unicode_space(typed));
    if (!paths::extension_of(name)) name += ".txt";
    return name;
}

// The methods dereference io_lock without a test, so a null lock is replaced by a private mutex.
// Such a manager excludes only its own callers, not the sync.
NoteManager::NoteManager(fs::path root_dir, fs::path trash_dir, IoLock lock,
                         std::unique_ptr<MoveJournal> move_journal)
    : root(absolute_or_same(root_dir)),
      trash(std::move(trash_dir)),
      io_lock(lock ? std::move(lock) : std::make_shared<std::mutex>()),
      journal(std::move(move_journal)),
      system_trash(platform::move_to_system_trash) {}

Status NoteManager::ensure_root() const {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return Error::from_errno("creating notes folder " + root.string(), ec.value());
    return {};
}

// An item already at the path is left as it is, whatever its text. START_NOTE must be a name that
// from_name accepts, because the result is dereferenced unchecked.
Result<RelPath> NoteManager::ensure_todo() const {
    const RelPath todo = *RelPath::from_name(START_NOTE);
    const fs::path p = todo.to_fs(root);
    if (platform::something_at(p)) return todo;
    std::lock_guard lock(*io_lock);
    if (Status s = storage::write_new(p, START_NOTE_TEXT); !s) return std::move(s).error();
    return todo;
}

Result<RelPath> NoteManager::create_note(const std::optional<RelPath>& parent, std::string_view name) const {
    const std::string trimmed = new_note_name(name);
    if (Status ok = check_new_name(trimmed); !ok) return std::move(ok).error();
    const RelPath path = RelPath::child_of(parent, trimmed);
    const fs::path target = path.to_fs(root);

    std::lock_guard lock(*io_lock);
    // The name test and the write share one hold of the lock, so no other holder of it can take
    // the name in between.
    if (name_exists(target.parent_path(), trimmed))
        return Error(Refusal::NameTaken, fmt::format("\"{}\" already exists", trimmed));
    if (Status s = storage::write_new(target, ""); !s) return std::move(s).error();
    return path;
}

Result<RelPath> NoteManager::create_folder(const std::optional<RelPath>& parent, std::string_view name) const {
    const std::string trimmed(utils::trim_unicode_space(name));
    if (Status ok = check_new_name(trimmed); !ok) return std::move(ok).error();
    const RelPath path = RelPath::child_of(parent, trimmed);
    const fs::path target = path.to_fs(root);

    std::lock_guard lock(*io_lock);
    if (name_exists(target.parent_path(), trimmed))
        return Error(Refusal::NameTaken, fmt::format("\"{}\" already exists", trimmed));
    std::error_code ec;
    // mkdir below makes one level only, so missing parents have to exist before it runs.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return Error::from_errno("creating folder " + target.parent_path().string(), ec.value());
    // The folder itself must be new: never adopt one that appeared meanwhile.
    if (::mkdir(target.c_str(), 0777) != 0) return Error::from_errno("creating folder " + target.string(), errno);
    return path;
}

Result<storage::DecodedText> NoteManager::read(const RelPath& path) const {
    return storage::read_text(path.to_fs(root));
}

// The hash is taken from the encoded bytes, not from `text`, so it equals what disk_hash returns
// for as long as the file is not written again.
Result<std::string> NoteManager::save(const RelPath& path, std::string_view text, bool with_bom) const {
    const std::string bytes = storage::encode_text(text, with_bom);
    std::lock_guard lock(*io_lock);
    if (Status s = storage::atomic_write(path.to_fs(root), bytes); !s) return std::move(s).error();
    return utils::sha256_hex(bytes);
}

Status NoteManager::delete_item(const RelPath& path, bool use_system_trash) const {
    const fs::path p = path.to_fs(root);
    std::lock_guard lock(*io_lock);
    if (!platform::something_at(p)) return Error(Refusal::Missing, fmt::format("{} no longer exists", path));
    return trash_locked(p, path, use_system_trash);
}

// Takes no lock itself: std::mutex is not recursive, and the callers already hold it. A failure of
// the desktop trash is logged and not returned, so the caller sees an error only when the app
// trash fails too.
Status NoteManager::trash_locked(const fs::path& abs, const RelPath& path, bool use_system_trash) const {
    if (use_system_trash && system_trash) {
        Status s = system_trash(abs);
        if (s) return {};
        log::get("velmora::notes::manager")
            ->info("system trash unavailable for {} ({}); using the app trash", path, s.error().full());
    }
    auto moved = storage::move_to_app_trash(trash, path, abs);
    if (!moved) return std::move(moved).error();
    return {};
}

// Unlike create_note, this adds no extension: "Plan" stays "Plan". An unchanged name succeeds at
// once, without touching the disk or the journal.
Result<RelPath> NoteManager::rename(const RelPath& path, std::string_view new_name) const {
    const std::string trimmed(utils::trim_unicode_space(new_name));
    if (Status ok = check_new_name(trimmed); !ok) return std::move(ok).error();
    const RelPath new_path = RelPath::child_of(path.parent(), trimmed);
    if (new_path == path) return new_path;
    return move_path(path, new_path);
}

Result<RelPath> NoteManager::move_into(const RelPath& path, const std::optional<RelPath>& target) const {
    if (target && target->is_within(path)) return Error(Refusal::IntoItself, "cannot move a folder into itself");
    const RelPath new_path = RelPath::child_of(target, path.file_name());
    // Keys are compared rather than spellings, so a target that names the current folder in
    // another letter case is still the same place.
    if (new_path.key() == path.key()) return Error(Refusal::AlreadyThere, "source and destination are the same");
    return move_path(path, new_path);
}

std::optional<std::string> NoteManager::disk_hash(const RelPath& path) const {
    auto bytes = storage::read_bytes(path.to_fs(root));
    if (!bytes) return std::nullopt;
    return utils::sha256_hex(*bytes);
}

// Takes the I/O lock itself, so a caller must not hold it.
Result<RelPath> NoteManager::move_path(const RelPath& old_path, const RelPath& asked_path) const {
    const fs::path from = old_path.to_fs(root);
    std::lock_guard lock(*io_lock);
    if (!platform::something_at(from)) return Error(Refusal::Missing, fmt::format("{} no longer exists", old_path));
    const bool case_only = old_path.key() == asked_path.key();
    // A destination folder that is missing under the spelling asked for
    // (a window that had not caught up with a rename of its letter case)
    // is the folder that differs from it only in case.
    const RelPath new_path =
        case_only ? asked_path
                  : RelPath::child_of(spelled_as_on_disk(root, asked_path.parent()), asked_path.file_name());
    const fs::path to = new_path.to_fs(root);
    // A case-only rename skips this test, since "plan.txt" on its way to "Plan.txt" would find
    // itself and be refused.
    if (!case_only && name_exists(to.parent_path(), new_path.file_name()))
        return Error(Refusal::NameTaken,
                     fmt::format("\"{}\" already exists in the destination", new_path.file_name()));
    std::error_code ec;
    // Folders are made only after the refusals above, so a refused move leaves no new empty folder
    // behind.
    fs::create_directories(to.parent_path(), ec);
    if (ec) return Error::from_errno("creating folder " + to.parent_path().string(), ec.value());

    if (case_only) {
        // Through a parking folder, so that file systems that ignore case
        // see a real change; nothing is ever replaced on the way.
        if (int err = storage::rename_case_only(from, to); err != 0)
            return Error::from_errno(fmt::format("renaming {} to {}", old_path, new_path), err);
    } else if (int err = platform::rename_noreplace(from, to); err != 0) {
        // A program that does not take the lock may fill the destination after the test above;
        // that ends here as an error and its file is not overwritten.
        return Error::from_errno(fmt::format("moving {} to {}", old_path, new_path), err);
    }

    if (journal) {
        try {
            // The path recorded is the one the item really took, which can differ from asked_path
            // in the case of its folder.
            journal->record_move(old_path, new_path);
        } catch (const std::exception& e) {
            // The move is already done on disk, so a journal failure is only logged; an error
            // would tell the caller that the item had stayed at its old path.
            log::get("velmora::notes::manager")->warn("recording the move of {} failed: {}", old_path, e.what());
        }
    }
    return new_path;
}

}  // namespace velmora::notes::manager
