// The same right-click menu and clipboard actions for every text box:
// the menu records which action the user chose, `apply` carries it out
// on a text and a character selection, and `set_selection` writes the
// resulting selection back into a remembered text box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/texts.hpp"

typedef unsigned int ImGuiID;

namespace velmora::ui::edit_menu {

enum class EditAction : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, Delete = 3, SelectAll = 4 };

// The new selection (character indexes, start <= end) and whether the
// text changed.
struct EditResult {
    std::size_t start = 0;
    std::size_t end = 0;
    bool changed = false;
    bool operator==(const EditResult&) const = default;
};

// The menu's labels in one language.
struct MenuLabels {
    std::string cut, copy, paste, del, select_all;
    static MenuLabels from(const i18n::Table& t);
};

// Whether an item is enabled.
bool enabled(EditAction action, bool editable, bool has_selection);

// Draws the menu content (at least 180 points wide) into the popup that
// the caller has open; a click stores the item's action in `chosen` and
// closes the menu.
void context_menu(std::optional<EditAction>& chosen, const MenuLabels& labels, bool editable, bool has_selection);

// One item: the label at the left, the shortcut as weak text at the
// right edge; a disabled item is greyed and does not react.
void menu_item(std::optional<EditAction>& chosen, std::string_view label, std::string_view shortcut, bool enabled,
               EditAction action);

// Carries out `action` on `text` with the selection [start, end) in
// characters. Copy and Cut put the text on the clipboard; Paste reads the
// system clipboard. Needs a current ImGui context for the clipboard.
EditResult apply(EditAction action, std::string& text, std::size_t start, std::size_t end, bool editable);

// Sets the remembered selection (anchor = start, caret = end) of the text
// box with that id: one of our own text boxes, or the toolkit's text
// field while it is active.
void set_selection(ImGuiID id, std::size_t start, std::size_t end);

}  // namespace velmora::ui::edit_menu
