#include "sync/tree_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace velmora::sync {
namespace {

EntryType entry_type_of(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return EntryType::File;
    if (S_ISDIR(st.st_mode)) return EntryType::Folder;
    if (S_ISLNK(st.st_mode)) return EntryType::Symlink;
    return EntryType::Other;
}

EntryType from_d_type(unsigned char t) {
    switch (t) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Folder;
        case DT_LNK: return EntryType::Symlink;
        case DT_UNKNOWN: return EntryType::Unknown;
        default: return EntryType::Other;
    }
}

// Lists one folder fully before any of its entries is visited, so no
// directory handle stays open while the walk descends (deep trees do not
// run out of descriptors).
int list_dir(const std::string& path, std::vector<std::pair<std::string, EntryType>>& out) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return errno;
    int err = 0;
    for (;;) {
        errno = 0;
        dirent* de = readdir(dir);
        if (!de) {
            err = errno;
            break;
        }
        std::string_view name = de->d_name;
        if (name == "." || name == "..") continue;
        out.emplace_back(std::string(name), from_d_type(de->d_type));
    }
    closedir(dir);
    return err;
}

void walk_dir(std::string& abs, size_t root_len, const TreeWalker& w) {
    std::vector<std::pair<std::string, EntryType>> entries;
    int err = list_dir(abs, entries);
    if (err != 0 && w.on_error) {
        std::string_view rel = std::string_view(abs).substr(std::min(abs.size(), root_len + 1));
        w.on_error(rel, err);
    }
    size_t base_len = abs.size();
    for (auto& [name, type] : entries) {
        abs.push_back('/');
        abs.append(name);
        EntryType t = type;
        if (t == EntryType::Unknown) {
            struct stat st;
            if (lstat(abs.c_str(), &st) == 0) t = entry_type_of(st);
        }
        std::string_view view(abs);
        WalkEntry e{view, view.substr(root_len + 1), view.substr(base_len + 1), t};
        bool descend = w.visit(e);
        if (descend && t == EntryType::Folder) walk_dir(abs, root_len, w);
        abs.resize(base_len);
    }
}

}  // namespace

int walk_tree(const std::string& root, const TreeWalker& walker) {
    std::string abs = root;
    while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
    DIR* dir = opendir(abs.c_str());
    if (!dir) return errno;
    closedir(dir);
    walk_dir(abs, abs.size(), walker);
    return 0;
}

}  // namespace velmora::sync
