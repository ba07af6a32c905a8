/*
 * Picks the file manager for a path that exists and the default opener otherwise; a missing bare
 * name such as "a.txt" leaves folder empty, which open_path reports as an error.
 */
#include "platform/reveal.hpp"

#include "platform/file_manager.hpp"
#include "platform/opener.hpp"

namespace velmora::platform {

namespace fs = std::filesystem;

Status reveal_in_file_manager(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return platform::show_in_file_manager(path);
    fs::path folder;
    if (fs::is_directory(path, ec))
        folder = path;
    else if (path.has_parent_path() && path.parent_path() != path)
        folder = path.parent_path();
    return platform::open_path(folder);
}

}  // namespace velmora::platform
