// How the toolbar's row is laid out for a width, and what its buttons'
// tips say with and without their captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "i18n/texts.hpp"
#include "ui/panels/toolbar.hpp"
#include "ui/panels/toolbar_layout.hpp"

namespace velmora::ui::toolbar {
namespace {

constexpr float kSpacing = 1;

// Two groups of three buttons: captions 60 wide, icons 30.
std::vector<LayoutItem> two_groups() {
    std::vector<LayoutItem> items(3, LayoutItem{60, 30});
    items.push_back(LayoutItem{7, 7, true});
    items.insert(items.end(), 3, LayoutItem{60, 30});
    return items;
}

// The width of each row as drawn: its items and the spacing between them.
std::vector<float> row_widths(const std::vector<LayoutItem>& items, const Layout& layout) {
    std::vector<float> widths(static_cast<std::size_t>(layout.rows), -kSpacing);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (layout.row[i] < 0) continue;
        const LayoutItem& item = items[i];
        widths[static_cast<std::size_t>(layout.row[i])] +=
            kSpacing + (item.separator || layout.captions ? item.with_caption : item.icon_only);
    }
    return widths;
}

TEST(ToolbarLayout, CaptionsGiveWayToIconsThenToMoreRows) {
    struct Case {
        float width;
        bool captions;
        int rows;
    };
    // With captions the row is 6 × 60 + 7 + 6 = 373 wide; icons only, 193.
    const Case cases[] = {
        {400, true, 1}, {373, true, 1}, {372.9f, false, 1}, {193, false, 1}, {192, false, 2},
        {100, false, 2}, {61, false, 4}, {40, false, 6}, {10, false, 6},
    };
    const std::vector<LayoutItem> items = two_groups();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Layout layout = lay_out(items, c.width, kSpacing);
        EXPECT_EQ(layout.captions, c.captions);
        EXPECT_EQ(layout.rows, c.rows);
        ASSERT_EQ(layout.row.size(), items.size());
        // Every button is placed, rows in order; a row too narrow for one
        // button still holds one.
        int last = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].separator) continue;
            EXPECT_GE(layout.row[i], last) << i;
            last = layout.row[i];
        }
        // A row wider than the width holds a single button.
        for (float w : row_widths(items, layout)) EXPECT_LE(w, std::max(c.width, 30.0f));
    }
}

TEST(ToolbarLayout, ADividerNeverBeginsOrEndsARow) {
    const std::vector<LayoutItem> items = two_groups();
    // Three icons fit a row of 92; the divider would end the first row.
    const Layout layout = lay_out(items, 100, kSpacing);
    ASSERT_EQ(layout.rows, 2);
    EXPECT_EQ(layout.row[3], -1);
    EXPECT_EQ(layout.row[2], 0);
    EXPECT_EQ(layout.row[4], 1);
    // With room for it the divider stays between its groups.
    const Layout wide = lay_out(items, 193, kSpacing);
    EXPECT_EQ(wide.row[3], 0);
}

TEST(ToolbarLayout, RowsStackWithTheirSpacing) {
    EXPECT_EQ(rows_height(1, 38, 4), 38);
    EXPECT_EQ(rows_height(2, 38, 4), 80);
    EXPECT_EQ(rows_height(0, 38, 4), 38);
}

TEST(ToolbarTips, IconsOnlyPutTheCaptionInTheTip) {
    using i18n::Text;
    struct Case {
        std::string_view caption, hint, tip;
        bool captions_shown;
        std::string want;
    };
    const i18n::Table& zh = i18n::ZH;
    const i18n::Table& en = i18n::EN;
    const Case cases[] = {
        {zh[Text::Save], "Ctrl+S", {}, false, "儲存 (Ctrl+S)"},
        {en[Text::Save], "Ctrl+S", {}, true, "Ctrl+S"},
        {en[Text::About], {}, en[Text::AboutTip], true, std::string(en[Text::AboutTip])},
        {en[Text::About], {}, en[Text::AboutTip], false, "About\n" + std::string(en[Text::AboutTip])},
        {"----", {}, en[Text::InsertDashRule], false, "Insert ----"},
        {zh[Text::Explorer], {}, zh[Text::OpenNotesFolderTip], false,
         std::string(zh[Text::Explorer]) + "\n" + std::string(zh[Text::OpenNotesFolderTip])},
    };
    for (const Case& c : cases) EXPECT_EQ(tooltip(c.caption, c.hint, c.tip, c.captions_shown), c.want) << c.caption;
}

}  // namespace
}  // namespace velmora::ui::toolbar
