/*
 * Walks a relative path one component at a time below a root and asks lstat about each prefix,
 * stopping at the first symbolic link, missing component or error.
 */
#include "backup/safe_target.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace velmora::backup {

Result<bool> symlink_on_the_way(const std::filesystem::path& root, const notes::paths::RelPath& rel,
                                bool include_last) {
    std::filesystem::path current = root;
    std::string_view rest = rel.str();
    while (true) {
        const auto slash = rest.find('/');
        const bool last = slash == std::string_view::npos;
        // For "a/b.md" without include_last only root/a is looked at; with it, root/a/b.md is
        // checked too.
        if (last && !include_last) return false;
        current /= std::string(rest.substr(0, slash));
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return false;
            return Error::from_errno(current.string(), errno);
        }
        if (S_ISLNK(st.st_mode)) return true;
        if (last) return false;
        rest.remove_prefix(slash + 1);
    }
}

}  // namespace velmora::backup
