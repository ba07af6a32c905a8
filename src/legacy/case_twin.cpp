/*
 * Scans a single folder, without going into its subfolders, for another spelling of a name by
 * comparing lowered keys.
 */
#include "legacy/case_twin.hpp"

#include <system_error>

namespace velmora::legacy {

namespace fs = std::filesystem;
using notes::paths::RelPath;

std::optional<RelPath> case_twin(const fs::path& notes_dir, const RelPath& target) {
    const auto parent = target.parent();
    const fs::path dir = parent ? parent->to_fs(notes_dir) : notes_dir;
    const std::string name(target.file_name());
    const std::string key = notes::paths::lower_key(name);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string there = it->path().filename().string();
        // An entry with exactly the target's name is not a twin. With several twins, the first in
        // the directory's unsorted order is returned.
        if (there == name || notes::paths::lower_key(there) != key) continue;
        if (auto twin = RelPath::from_fs(notes_dir, it->path())) return twin;
    }
    return std::nullopt;
}

}  // namespace velmora::legacy
