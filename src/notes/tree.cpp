/*
 * Reads the notes folder into nested nodes and answers whether a folder already holds a name.
 * build_tree() opens the root and hands the descriptor to walk(), which lists a folder, recurses
 * into its subfolders relative to the open descriptor, and sorts the result. name_exists() is a
 * separate, flat lookup that compares case-folded names and leaves out none of the tree's hidden
 * entries.
 */
#include "notes/tree.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/utf8.hpp"

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

// Only `name` is lowered, so START_NOTE must itself be lower-case; `Start.TXT` then matches.
bool is_start_note_name(std::string_view name) {
    if (name.size() != START_NOTE.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != START_NOTE[i]) return false;
    }
    return true;
}

// Holds the folded name beside the node so that it is computed once per entry, not at every
// comparison.
struct Sortable {
    std::string key;
    TreeNode node;
};

void sort_by_key(std::vector<Sortable>& v) {
    // Names that fold to the same key keep the order in which readdir() gave them.
    std::stable_sort(v.begin(), v.end(), [](const Sortable& a, const Sortable& b) { return a.key < b.key; });
}

// The nodes of one folder (taking ownership of dir_fd).
std::vector<TreeNode> walk(int dir_fd, const std::optional<RelPath>& parent, std::size_t depth) {
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return {};
    }
    std::vector<Sortable> folders, files;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        // A name that is not valid UTF-8 has no RelPath and is never shown.
        if (!utils::is_valid_utf8(raw)) continue;
        if (paths::is_ignored_name(raw)) continue;
        unsigned char type = e->d_type;
        // Some file systems do not report a type in the listing, so it is asked for here, without
        // following links.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            // Only the top level hides this note; a `start.txt` in a subfolder is listed.
            if (depth == 0 && is_start_note_name(raw)) continue;
            TreeNode node{std::string(raw), RelPath::child_of(parent, raw), {}, false};
            files.push_back({paths::lower_key(raw), std::move(node)});
        } else if (type == DT_DIR) {
            TreeNode node{std::string(raw), RelPath::child_of(parent, raw), {}, true};
            // `depth` belongs to the folder being read, 0 for the root. Folders found at depth 63
            // are still opened; those found at depth 64 are listed without children, which bounds
            // both the recursion and the open descriptors.
            if (depth <= TREE_MAX_DEPTH) {
                const int child = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                // If the open fails, the folder stays in the tree with no children.
                if (child >= 0) node.children = walk(child, node.path, depth + 1);
            }
            folders.push_back({paths::lower_key(raw), std::move(node)});
        }
        // Links, devices, sockets and pipes are not notes.
    }
    ::closedir(dir);
    sort_by_key(folders);
    sort_by_key(files);
    std::vector<TreeNode> out;
    out.reserve(folders.size() + files.size());
    for (auto& f : folders) out.push_back(std::move(f.node));
    for (auto& f : files) out.push_back(std::move(f.node));
    return out;
}

}  // namespace

std::vector<TreeNode> build_tree(const fs::path& notes_dir) {
    const int fd = ::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // An unreadable notes folder gives the same empty tree as an empty one.
    if (fd < 0) return {};
    return walk(fd, std::nullopt, 0);
}

bool name_exists(const fs::path& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    // Both sides get the same lossy conversion and fold, so entries that are not valid UTF-8 can
    // be compared too.
    const std::string wanted = paths::lower_key(utils::to_utf8_lossy(name));
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view raw = e->d_name;
        if (raw == "." || raw == "..") continue;
        if (paths::lower_key(utils::to_utf8_lossy(raw)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace velmora::notes::manager
