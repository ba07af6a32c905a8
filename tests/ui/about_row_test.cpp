// The About window's update row, decided without drawing.
#include <gtest/gtest.h>

#include "ui/about.hpp"

namespace velmora::ui::about {
namespace {

TEST(AboutUpdateRow, NewerVersionShowsOneV) {
    struct Case {
        const char* sent;
        const char* shown;
    };
    const Case cases[] = {
        {"2.1.0", "New version available: v2.1.0"},
        {"v2.1.0", "New version available: v2.1.0"},
        {"V2.1.0", "New version available: v2.1.0"},
        {"v2.1.0-beta", "New version available: v2.1.0-beta"},
    };
    const auto& t = i18n::texts(config::Language::En);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        update::UpdateInfo info;
        info.latest_version = c.sent;
        info.newer = true;
        const auto row = update_row(app::UpdateState(app::update_state::Done{info}), t);
        EXPECT_EQ(row.text, c.shown);
        EXPECT_TRUE(row.link);
    }
}

}  // namespace
}  // namespace velmora::ui::about
