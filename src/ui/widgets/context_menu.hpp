// The one look and behaviour of every right-click menu: padding so that
// items keep off the border, a size that holds every item and a place
// that keeps it on the screen, icons in a column of their own at one
// size, Escape to close, and a right-click elsewhere that closes the open
// menu and opens the one of the place clicked.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>

namespace velmora::ui::context_menu {

// Space between the menu's border and its items, and between items.
inline constexpr float kPaddingX = 10, kPaddingY = 8;
inline constexpr float kItemGap = 2;
// The icon's square, and the column it sits in (the square and a gap).
inline constexpr float kIconSize = 16;
inline constexpr float kIconColumn = kIconSize + 8;
// Room between an item's label and its shortcut text.
inline constexpr float kShortcutGap = 24;

// One entry of a menu. An empty glyph draws no icon (the column stays
// when another entry of the menu has one); an empty shortcut draws none.
struct Item {
    std::string_view glyph;
    std::string_view label;
    std::string_view shortcut;
    bool enabled = true;
    bool separator_before = false;
};

// When a right-click over a menu's place opens the menu: at once when
// the place took the click itself; in the next frame when another menu
// was open and took the click (the toolkit closes that menu at the end of
// the frame, which would close one opened in the same frame too).
enum class Opening { None, Now, NextFrame };
Opening opening(bool place_clicked, bool right_click_over_place, bool another_menu_open);

// Where a menu of `size` opened at `at` lies so that it stays inside the
// display (less `margin` on each side); at the top-left edge when it is
// larger than the display.
ImVec2 kept_on_screen(ImVec2 at, ImVec2 size, ImVec2 display, float margin);

// The width of an item: its inner margins, icon column, label, shortcut.
inline constexpr float kItemMargin = 6;
float item_width(bool icon_column, float label_width, float shortcut_width);

// Opens menu `id` for the last item drawn, or for `place` (screen
// rectangle) in the current window, when it was right-clicked.
// `clicked` is the place's own report of the right-click.
void open_on_right_click(const char* id, bool clicked);
void open_on_right_click(const char* id, bool clicked, ImVec2 place_min, ImVec2 place_max);

// Begins menu `id` when it is open; then draw its items and call `end`.
// Escape closes it.
bool begin(const char* id);
void end();

// Draws the items, each at least `min_width` wide; returns the index of
// the one clicked (which closes the menu).
std::optional<std::size_t> items(std::span<const Item> entries, float min_width = 0);

// A line between items, inside the menu's padding.
void separator();

// One item, its id its label; true when clicked (which closes the menu).
// `icon_column` keeps the icon column even without a glyph.
bool item(const Item& entry, bool icon_column, float min_width = 0);

}  // namespace velmora::ui::context_menu
