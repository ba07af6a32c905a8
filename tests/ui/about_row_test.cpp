// The About window's update row, decided without drawing.
#include <gtest/gtest.h>

#include "ui/panels/about.hpp"

namespace velmora::ui::about {
namespace {

// The row puts its own small "v" in front and drops one "v" or "V" that was sent, so "V2.1.0" and
// "2.1.0" read the same. What follows the number, such as "-beta", is kept.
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

namespace velmora::ui::about {
namespace {

// Counting a byte as one point lets the breaks be worked out by hand. At 12, "/home/user/" takes
// 11 and "Velmora/" would make it 19, so a new line starts; at 19 both fit, since a line may be
// exactly as wide as the limit. The two characters in the "/d/" row take 3 bytes each, so at 5
// they are parted between characters, not inside one. An empty path gives no lines at all.
TEST(AboutPaths, LongPathsWrapAfterTheirSlashes) {
    // One point per byte.
    auto width = [](std::string_view s) { return static_cast<float>(s.size()); };
    struct Case {
        const char* path;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"/home/u/Notes", 40, {"/home/u/Notes"}},
        {"/home/u/Notes", 13, {"/home/u/Notes"}},
        {"/home/user/Velmora/Notes", 12, {"/home/user/", "Velmora/", "Notes"}},
        {"/home/user/Velmora/Notes", 19, {"/home/user/Velmora/", "Notes"}},
        // A piece without a "/" that fits nowhere is cut between characters.
        {"/averyveryverylongname/x", 8, {"/averyve", "ryverylo", "ngname/x"}},
        {"/d/\xE6\x97\xA5\xE6\x9C\xAC", 5, {"/d/", "\xE6\x97\xA5", "\xE6\x9C\xAC"}},
        {"", 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(path_lines(c.path, c.width, width), c.lines) << c.path << " at " << c.width;
}

}  // namespace
}  // namespace velmora::ui::about
