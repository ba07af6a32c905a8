/*
 * Builds the file tree's menus and works out names and move targets, without drawing or changing
 * anything on disk. Each menu entry carries the action it stands for, with the path already
 * inside. File and folder menus put their own entries before the shared item entries. For a move,
 * folder_paths flattens the tree and move_targets then filters that list.
 */
#include "app/tree_actions.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <system_error>

using velmora::i18n::Text;

namespace velmora::app::file_tree {

namespace {

bool ends_with_txt(std::string_view name) {
    if (name.size() < 4) return false;
    std::string_view tail = name.substr(name.size() - 4);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes of UTF-8 names can be where char is signed.
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 't' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'x' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 't';
}

// The name without ".txt" when the dot is not the first character.
std::string without_txt(std::string_view name) {
    // "a.TXT" gives "a", but ".txt" stays whole, as cutting it would leave an empty name.
    if (ends_with_txt(name) && name.size() > 4) return std::string(name.substr(0, name.size() - 4));
    return std::string(name);
}

void collect_folders(const std::vector<notes::manager::TreeNode>& nodes, std::vector<RelPath>& out) {
    for (const auto& n : nodes) {
        if (!n.is_dir) continue;
        out.push_back(n.path);
        collect_folders(n.children, out);
    }
}

}  // namespace

std::vector<MenuEntry> item_menu(const RelPath& path, bool is_folder) {
    return {
        {"\u270F", Text::Rename, action::Rename{path}},
        {"\u27A1", Text::MoveToMenu, action::MoveTo{path}},
        {"\U0001F5D1", Text::Delete, action::Delete{path, is_folder}},
        {"\U0001F5C1", Text::ShowInFileManager, action::Reveal{path}},
    };
}

std::vector<MenuEntry> file_menu(const RelPath& path) {
    std::vector<MenuEntry> out{{"\U0001F4C4", Text::Open, action::Open{path}}};
    auto items = item_menu(path, false);
    // Marks the first shared entry, so the separator falls between Open and Rename.
    items.front().separator_before = true;
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

std::vector<MenuEntry> folder_menu(const RelPath& path) {
    std::vector<MenuEntry> out{
        {"\u2795", Text::NewNoteHere, action::NewNote{path}},
        {"\U0001F5C0", Text::NewFolderHere, action::NewFolder{path}},
    };
    auto items = item_menu(path, true);
    items.front().separator_before = true;
    out.insert(out.end(), items.begin(), items.end());
    return out;
}

std::vector<MenuEntry> background_menu() {
    return {
        {"\u2795", Text::New, action::NewNote{std::nullopt}},
        {"\U0001F5C0", Text::NewFolder, action::NewFolder{std::nullopt}},
    };
}

std::string shown_name(std::string_view name, bool is_dir) {
    return is_dir ? std::string(name) : without_txt(name);
}

bool is_conflict_copy(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // "a_conflict_1.txt" is tested as "a_conflict_1" and matches; "a.b_conflict_1" is tested as
    // "a" and does not.
    std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    return stem.find("_conflict_") != std::string_view::npos;
}

std::string rename_initial_name(const RelPath& path, const std::filesystem::path& on_disk) {
    std::string_view name = path.file_name();
    std::error_code ec;
    // symlink_status does not follow links, so a link to a text file keeps its full name, as does
    // a folder named "x.txt". Errors do not throw.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(on_disk, ec))) return without_txt(name);
    return std::string(name);
}

std::vector<RelPath> folder_paths(const std::vector<notes::manager::TreeNode>& tree) {
    std::vector<RelPath> out;
    collect_folders(tree, out);
    return out;
}

std::vector<RelPath> move_targets(const std::vector<RelPath>& folders, const RelPath& item) {
    std::vector<RelPath> out;
    std::copy_if(folders.begin(), folders.end(), std::back_inserter(out),
                 [&](const RelPath& f) { return !f.is_within(item); });
    return out;
}

}  // namespace velmora::app::file_tree
