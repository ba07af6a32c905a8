// Replacing a note's bytes while its old version goes to the trash: the new
// bytes are first written whole into a hidden folder beside the note, the
// note is then trashed from its own path (so the trash remembers where it
// came from), and the new bytes take its place in one rename. A start after
// a crash finds the hidden folder and finishes the step (see
// manager_leftovers.cpp), so neither version is ever left only there.
#include <cerrno>
#include <unistd.h>

#include <sys/stat.h>

#include "notes/manager.hpp"
#include "notes/storage.hpp"
#include "platform/fs.hpp"

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

// A fresh hold folder name: REPLACE_PREFIX and the hex digits of a
// temporary name.
std::string hold_name() { return std::string(REPLACE_PREFIX) + storage::temp_name().substr(storage::TEMP_PREFIX.size()); }

void drop_hold(const fs::path& hold, const fs::path& held) {
    ::unlink(held.c_str());
    ::rmdir(hold.c_str());
}

}  // namespace

Status NoteManager::replace_keeping_old(const RelPath& path, std::string_view bytes, bool use_system_trash) const {
    const fs::path target = path.to_fs(root);
    std::lock_guard lock(*io_lock);
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0) return Error::from_errno("replacing " + path.str(), errno);
    const fs::path hold = target.parent_path() / hold_name();
    if (::mkdir(hold.c_str(), 0700) != 0) return Error::from_errno("creating " + hold.string(), errno);
    const fs::path held = hold / target.filename();
    if (Status written = storage::atomic_write(held, bytes); !written) {
        drop_hold(hold, held);
        return written;
    }
    // The new file takes the note's permission bits, as an edit in place
    // would leave them.
    ::chmod(held.c_str(), st.st_mode & 07777);
    platform::sync_folder(target.parent_path());
    if (Status trashed = trash_locked(target, path, use_system_trash); !trashed) {
        drop_hold(hold, held);
        return std::move(trashed).error().context("moving the replaced version of " + path.str() + " to the trash");
    }
    if (int err = platform::rename_noreplace(held, target); err != 0) {
        // Something took the note's place meanwhile: the new bytes go beside
        // it under a free name rather than stay hidden.
        const auto placed = place_beside(held, target.parent_path());
        ::rmdir(hold.c_str());
        Error e = Error::from_errno("writing " + path.str(), err);
        if (placed) return std::move(e).context("the new version was saved as " + placed->filename().string());
        return std::move(e).context("the new version is kept in " + held.string());
    }
    ::rmdir(hold.c_str());
    platform::sync_folder(target.parent_path());
    return {};
}

}  // namespace velmora::notes::manager
