// What the file tree decides without drawing: the actions that a click or
// a menu choice asks for, the entries of each menu, how a row shows its
// item (name, conflict mark) and which folders a move may target.
#pragma once

#include "i18n/texts.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notes/paths.hpp"
#include "notes/tree.hpp"

namespace velmora::app::file_tree {

using notes::paths::RelPath;

namespace action {
struct Open {
    RelPath path;
};
struct Toggle {
    std::string key;  // the folder's lower-cased path
};
struct Rename {
    RelPath path;
};
struct MoveTo {
    RelPath path;
};
struct Delete {
    RelPath path;
    bool is_folder = false;
};
struct Reveal {
    RelPath path;
};
struct NewNote {
    std::optional<RelPath> folder;  // none: the top of the notes folder
};
struct NewFolder {
    std::optional<RelPath> folder;
};
struct OpenTodo {};
}  // namespace action

// One action asked for while the tree was drawn; a frame's actions are
// carried out after drawing (file_tree::carry_out), in the order they
// were recorded.
using TreeAction = std::variant<action::Open, action::Toggle, action::Rename, action::MoveTo, action::Delete,
                                action::Reveal, action::NewNote, action::NewFolder, action::OpenTodo>;

// One entry of a row's or the background's menu: its glyph, its text
// (index into the text tables) and the action it records. A separator
// line comes before entries whose `separator_before` is set.
struct MenuEntry {
    std::string_view glyph;
    i18n::Text text;
    TreeAction action;
    bool separator_before = false;
};

std::vector<MenuEntry> item_menu(const RelPath& path, bool is_folder);
std::vector<MenuEntry> file_menu(const RelPath& path);
std::vector<MenuEntry> folder_menu(const RelPath& path);
std::vector<MenuEntry> background_menu();

// The name a row shows: without a final ".txt" (any letter case) unless
// the dot is the name's first character. Folders keep their full name.
std::string shown_name(std::string_view name, bool is_dir);

// A conflict copy holds "_conflict_" in its name up to the last dot (the
// whole name when it has no dot or only a leading one).
bool is_conflict_copy(std::string_view name);

// The first text of the rename prompt: the item's file name, without a
// ".txt" ending (any case, not a leading dot) when the item on disk is a
// regular file; the whole name when the item cannot be read.
std::string rename_initial_name(const RelPath& path, const std::filesystem::path& on_disk);

// Every folder of the tree, depth first (a folder, then the folders in
// it), in tree order.
std::vector<RelPath> folder_paths(const std::vector<notes::manager::TreeNode>& tree);

// The folders without those within `item` (the item itself and below it).
std::vector<RelPath> move_targets(const std::vector<RelPath>& folders, const RelPath& item);

}  // namespace velmora::app::file_tree
