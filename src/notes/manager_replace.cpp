// Replacing a note's bytes while its old version goes to the trash: the old
// version is held by a second link in a hidden folder beside the note, the
// new bytes replace the note in one rename, and the held version is then
// trashed under the note's name. Readers of the note never see a part of
// either version, and neither version is ever only in memory.
#include <cerrno>
#include <unistd.h>

#include <sys/stat.h>

#include "notes/manager.hpp"
#include "notes/storage.hpp"

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

// A second name for the file at `target` under `kept`: a hard link, or a
// copy where the file system has none.
Status hold_old_version(const fs::path& target, const fs::path& kept) {
    if (::link(target.c_str(), kept.c_str()) == 0) return {};
    if (errno == ENOENT) return Error::from_errno("linking " + target.string(), errno);
    auto old = storage::read_bytes(target);
    if (!old) return std::move(old).error();
    return storage::write_new(kept, *old);
}

void drop_hold(const fs::path& hold, const fs::path& kept) {
    ::unlink(kept.c_str());
    ::rmdir(hold.c_str());
}

}  // namespace

Status NoteManager::replace_keeping_old(const RelPath& path, std::string_view bytes, bool use_system_trash) const {
    const fs::path target = path.to_fs(root);
    std::lock_guard lock(*io_lock);
    const fs::path hold = target.parent_path() / storage::temp_name();
    if (::mkdir(hold.c_str(), 0700) != 0) return Error::from_errno("creating " + hold.string(), errno);
    const fs::path kept = hold / target.filename();
    if (Status held = hold_old_version(target, kept); !held) {
        drop_hold(hold, kept);
        return held;
    }
    if (Status written = storage::atomic_write(target, bytes); !written) {
        drop_hold(hold, kept);
        return written;
    }
    Status trashed = trash_locked(kept, path, use_system_trash);
    if (!trashed)
        return std::move(trashed).error().context("moving the replaced version of " + path.str() +
                                                  " to the trash (it is kept in " + hold.string() + ")");
    ::rmdir(hold.c_str());
    return {};
}

}  // namespace velmora::notes::manager
