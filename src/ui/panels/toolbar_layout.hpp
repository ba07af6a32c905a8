// How the toolbar's row fits the width it is given. With room for every
// caption the buttons show icon and caption in one row; otherwise every
// button shows its icon only (its caption moves into the tooltip), in one
// row when that fits and else in as many rows as the width needs. The row
// never scrolls, so every button stays in view and can be clicked.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velmora::ui::toolbar {

// One item of the row as the layout sees it.
struct LayoutItem {
    float with_caption = 0;  // the button's width with its caption
    float icon_only = 0;     // the button's width without it
    bool separator = false;  // a group divider: `with_caption` is its width
};

// Where each item goes.
struct Layout {
    bool captions = true;   // buttons show their captions
    int rows = 1;
    std::vector<int> row;   // the row of each item; -1: not drawn (a divider at a row's edge)
};

// Lays `items` out in `width` points, `spacing` points between items.
Layout lay_out(std::span<const LayoutItem> items, float width, float spacing);

// The height of `rows` rows of buttons `button_height` high.
float rows_height(int rows, float button_height, float row_spacing);

}  // namespace velmora::ui::toolbar
