// Renames that change only letter case, in two steps through a parking
// folder, and the start-up completion of such renames cut short by a crash.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "notes/storage.hpp"
#include "platform/fs.hpp"
#include "utils/uuid.hpp"

namespace velmora::notes::storage {

namespace fs = std::filesystem;

int rename_case_only(const fs::path& from, const fs::path& to) {
    const fs::path folder = from.parent_path();
    const fs::path park = folder / (std::string(CASE_RENAME_PREFIX) + utils::new_uuid_simple());
    if (::mkdir(park.c_str(), 0700) != 0) return errno;
    const fs::path parked = park / to.filename();
    if (int err = platform::rename_noreplace(from, parked); err != 0) {
        ::rmdir(park.c_str());
        return err;
    }
    platform::sync_folder(folder);  // a crash from here on finds the item parked
    if (case_rename_parked_hook) case_rename_parked_hook();
    if (int err = platform::rename_noreplace(parked, to); err != 0) {
        // Back to the old name; failing that it stays parked, and the next
        // start puts it in place.
        if (platform::rename_noreplace(parked, from) == 0) ::rmdir(park.c_str());
        return err;
    }
    ::rmdir(park.c_str());
    platform::sync_folder(folder);
    return 0;
}

}  // namespace velmora::notes::storage
