/*
 * Decides where the toolbar's items go from their measured widths alone. lay_out tries one row
 * with captions, then one row of icons, and only when both are too wide does wrapped break the
 * icons over several rows. The result holds one row number for each item, in input order, so the
 * caller matches them by index.
 */
#include "ui/panels/toolbar_layout.hpp"

#include <algorithm>

namespace velmora::ui::toolbar {

namespace {

float width_of(const LayoutItem& item, bool captions) {
    return item.separator || captions ? item.with_caption : item.icon_only;
}

// The whole row's width.
float row_width(std::span<const LayoutItem> items, bool captions, float spacing) {
    float w = 0;
    for (const LayoutItem& item : items) w += width_of(item, captions);
    return w + spacing * static_cast<float>(items.empty() ? 0 : items.size() - 1);
}

// Icons only, a new row begun where the next button would pass `width`.
// A divider that would begin or end a row is left out.
Layout wrapped(std::span<const LayoutItem> items, float width, float spacing) {
    Layout out{false, 1, std::vector<int>(items.size(), -1)};
    float x = 0;
    bool row_empty = true;
    std::size_t pending_separator = items.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const LayoutItem& item = items[i];
        if (item.separator) {
            // A divider is held back until the next button shows whether both fit on this row;
            // items.size() means none is held.
            if (!row_empty) pending_separator = i;
            continue;
        }
        // With 40-point icons, spacing 4 and a 7-point divider, the second button needs 11 + 4 +
        // 40 = 55. That brings x to 95, which fits a width of 100 but wraps at 90, leaving the
        // divider at -1.
        const float divider = pending_separator < items.size() ? items[pending_separator].with_caption + spacing : 0;
        const float needed = row_empty ? item.icon_only : divider + spacing + item.icon_only;
        // The first button is placed even if it is wider than the whole width, so no blank row
        // comes before it.
        if (!row_empty && x + needed > width) {
            ++out.rows;
            x = item.icon_only;
        } else {
            if (pending_separator < items.size()) out.row[pending_separator] = out.rows - 1;
            x += needed;
        }
        pending_separator = items.size();
        out.row[i] = out.rows - 1;
        row_empty = false;
    }
    return out;
}

}  // namespace

Layout lay_out(std::span<const LayoutItem> items, float width, float spacing) {
    for (bool captions : {true, false})
        if (row_width(items, captions, spacing) <= width) {
            Layout one{captions, 1, std::vector<int>(items.size(), 0)};
            return one;
        }
    return wrapped(items, width, spacing);
}

float rows_height(int rows, float button_height, float row_spacing) {
    // Fewer than one row counts as one, so the height never falls below a single button's.
    const int n = std::max(rows, 1);
    return static_cast<float>(n) * button_height + static_cast<float>(n - 1) * row_spacing;
}

}  // namespace velmora::ui::toolbar
