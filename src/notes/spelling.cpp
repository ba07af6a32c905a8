/*
 * Walks a folder path from the notes root one component at a time and swaps a missing name for the
 * single folder beside it that differs only in case. Each component settled this way becomes the
 * parent for the next lookup, so the path is built up in the disk's spelling. After the first
 * component without a match, the disk is no longer consulted.
 */
#include "notes/spelling.hpp"

#include <string>
#include <string_view>
#include <system_error>

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

// The one folder in `dir` whose name matches `name` by case fold; none
// when there is no such folder or more than one.
std::optional<std::string> only_folder_like(const fs::path& dir, std::string_view name) {
    const std::string key = paths::lower_key(name);
    std::optional<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (paths::lower_key(entry) != key) continue;
        std::error_code type_ec;
        // is_directory() follows links, so is_symlink() is needed to keep a link to a folder from
        // counting as a match.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        if (found) return std::nullopt;
        found = entry;
    }
    return found;
}

}  // namespace

std::optional<RelPath> spelled_as_on_disk(const fs::path& root, const std::optional<RelPath>& folder) {
    if (!folder) return folder;
    std::optional<RelPath> out;
    bool on_disk = true;  // every component so far exists
    std::string_view rest = folder->str();
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        std::string spelled(name);
        if (on_disk) {
            // With only `work/plans` on a case-sensitive disk, `Work/Plans` first becomes `work`,
            // and `Plans` is then looked up inside `work`.
            const fs::path dir = out ? out->to_fs(root) : root;
            std::error_code ec;
            if (!fs::is_directory(dir / spelled, ec)) {
                if (auto other = only_folder_like(dir, name)) spelled = *other;
                else on_disk = false;
            }
        }
        out = RelPath::child_of(out, spelled);
    }
    return out;
}

}  // namespace velmora::notes::manager
