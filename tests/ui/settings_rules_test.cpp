// The Settings window's rules for OK, reset and the notes folder, without
// a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "i18n/texts.hpp"
#include "app/settings_rules.hpp"

using velmora::i18n::Text;

namespace st = velmora::app::settings_view;
namespace cfg = velmora::config;
namespace fs = std::filesystem;

TEST(SettingsRules, ResetTouchesOnlyTheEightKeys) {
    // The fields get values that mostly differ from the defaults, so both a missed reset and an
    // unwanted one would show.
    cfg::Settings s;
    s.language = cfg::Language::En;
    s.notes_dir = "/somewhere";
    s.font_size = 30;
    s.word_wrap = true;
    s.show_line_numbers = false;
    s.startup_open = cfg::StartupOpen::LastNote;
    s.use_os_trash = false;
    s.theme = cfg::ThemeChoice::Dark;
    s.color_scheme = cfg::ColorScheme::Gray;
    s.delete_protection = cfg::DeleteProtection::None;
    s.search_ignore_case = false;
    s.sync.interval_minutes = 30;
    s.google.scope = "drive";
    // Taken before the reset, so language, notes folder, search case, interval and scope are
    // expected to keep their values. Only the eight fields assigned below may differ.
    cfg::Settings expected = s;
    st::reset_to_defaults(s);
    expected.font_size = 18.0f;
    expected.word_wrap = false;
    expected.show_line_numbers = true;
    expected.startup_open = cfg::StartupOpen::Todo;
    expected.use_os_trash = true;
    expected.theme = cfg::ThemeChoice::System;
    expected.color_scheme = cfg::ColorScheme::Blue;
    expected.delete_protection = cfg::DeleteProtection::Confirm;
    // Compares the whole object, so a reset that touched any other compared field would fail here
    // too.
    EXPECT_EQ(s, expected);
}

TEST(SettingsRules, LimitsAsTheSettingsFile) {
    // Each row gives three inputs and their limited values. The font size stays within 8 to 72,
    // the interval within 1 to 1440 minutes and the file size within 1 to 5 MB. The last row sits
    // inside the limits, with the interval exactly on its upper one, and must come back unchanged.
    struct Case {
        float font;
        std::uint32_t interval, mb;
        float font_out;
        std::uint32_t interval_out, mb_out;
    } cases[] = {
        {4, 0, 0, 8, 1, 1},
        {100, 5000, 9, 72, 1440, 5},
        {20, 1440, 3, 20, 1440, 3},
    };
    for (const auto& c : cases) {
        cfg::Settings s;
        s.font_size = c.font;
        s.sync.interval_minutes = c.interval;
        s.sync.max_file_mb = c.mb;
        st::limit_settings(s);
        EXPECT_EQ(s.font_size, c.font_out);
        EXPECT_EQ(s.sync.interval_minutes, c.interval_out);
        EXPECT_EQ(s.sync.max_file_mb, c.mb_out);
    }
}

TEST(SettingsRules, NotesFolderChangeAndCreation) {
    // Spaces only count as empty: a change to the default, nothing created.
    EXPECT_FALSE(st::folder_to_create("   ", "/old"));
    // The two functions answer different questions. A blank entry means the default folder, which
    // differs from "/old" and so counts as a change, yet there is no typed path to create.
    EXPECT_TRUE(st::notes_folder_changes("   ", "/old"));
    // Only spaces around the same folder: no change, nothing created.
    EXPECT_FALSE(st::folder_to_create("  /old ", "/old"));
    // Both sides are compared after trimming, so stray spaces cannot trigger a folder switch and
    // the question about unsaved edits that comes with it.
    EXPECT_FALSE(st::notes_folder_changes("  /old ", "/old"));
    // A real change: the trimmed folder is created.
    EXPECT_EQ(st::folder_to_create(" /new\t", "/old"), std::optional<std::string>("/new"));
    EXPECT_TRUE(st::notes_folder_changes("/new", "/old"));
    // Unicode white space (U+3000) is white space too.
    EXPECT_FALSE(st::folder_to_create("\u3000/old\u3000", "/old"));
}

TEST(SettingsRules, ApplyKeepsLiveHistoryLastNoteAndPause) {
    cfg::Settings live, copy;
    copy.search_history = {"old"};
    copy.last_opened = "a.txt";
    copy.sync.paused = false;
    copy.show_search_panel = true;
    copy.font_size = 24;
    live.search_history = {"newer", "old"};
    live.last_opened = "b.txt";
    live.sync.paused = true;
    live.show_search_panel = false;
    // Takes the window's copy first and the live settings second. The result starts from the copy,
    // and history, last note and pause are taken from the live side, since they may have changed
    // while the window was open.
    auto n = st::merged_for_apply(copy, live);
    EXPECT_EQ(n.search_history, live.search_history);
    EXPECT_EQ(n.last_opened, "b.txt");
    EXPECT_TRUE(n.sync.paused);
    EXPECT_TRUE(n.show_search_panel);  // the copy's value is put in force
    EXPECT_EQ(n.font_size, 24);
}

TEST(SettingsRules, FolderButtons) {
    // The process number keeps test runs going on at the same time out of each other's folders.
    fs::path base = fs::temp_directory_path() / ("velm-settings-rules-" + std::to_string(::getpid()));
    fs::path d = base / "Notes";
    fs::create_directories(d);
    // A plain file, used below to show that a path which exists but is not a folder is refused.
    std::ofstream(base / "file") << "x";
    EXPECT_EQ(st::default_notes_dir(base), d);

    // A blank entry already means the default folder, so the button has nothing to do until
    // something other than white space is typed.
    EXPECT_FALSE(st::use_default_enabled(""));
    EXPECT_FALSE(st::use_default_enabled(" \t "));
    EXPECT_TRUE(st::use_default_enabled(" x "));

    // A blank entry starts the picker in the default folder, and a typed folder is trimmed first.
    // When the typed path is missing or is a file, no start folder is given instead of falling
    // back to the default.
    EXPECT_EQ(st::picker_start("", d), d);
    EXPECT_EQ(st::picker_start("  " + base.string() + " ", d), base);
    EXPECT_EQ(st::picker_start((base / "missing").string(), d), std::nullopt);
    EXPECT_EQ(st::picker_start((base / "file").string(), d), std::nullopt);
    EXPECT_EQ(st::folder_to_open(" ", d), d);

    // The opener is never run on something that is not an existing folder.
    EXPECT_FALSE(st::open_existing_folder(base / "missing"));
    EXPECT_FALSE(st::open_existing_folder(base / "file"));
    EXPECT_FALSE(st::open_existing_folder(""));
    // The checks above do not stop the test when they fail, so the folder is removed in that case
    // too.
    fs::remove_all(base);
}

TEST(SettingsRules, DriveScopeChoice) {
    // Only the short word counts as the full choice, after trimming and with its case respected.
    // The long form of the scope is not recognised, which is why scope_for_window has to take care
    // not to lose it.
    EXPECT_TRUE(st::scope_is_full("drive"));
    EXPECT_TRUE(st::scope_is_full("  drive "));
    EXPECT_FALSE(st::scope_is_full("https://www.googleapis.com/auth/drive"));
    EXPECT_FALSE(st::scope_is_full(""));
    EXPECT_FALSE(st::scope_is_full("Drive"));
    EXPECT_EQ(st::scope_value(true), "drive");
    EXPECT_EQ(st::scope_value(false), "");
    // Showing the section keeps whatever is stored; a new choice replaces it.
    const std::string full_id = "https://www.googleapis.com/auth/drive";
    // The stored text is kept when the choice agrees with how it reads. The long form reads as not
    // full, so choosing "not full" leaves it alone, while choosing full replaces it with "drive".
    // In the same way " drive " keeps its spaces until the choice is turned off, which gives an
    // empty value.
    EXPECT_EQ(st::scope_for_window(full_id, st::scope_is_full(full_id)), full_id);
    EXPECT_EQ(st::scope_for_window(" drive ", true), " drive ");
    EXPECT_EQ(st::scope_for_window(full_id, true), "drive");
    EXPECT_EQ(st::scope_for_window(" drive ", false), "");
}

TEST(SettingsRules, TextsOfTheWindow) {
    EXPECT_EQ(st::interval_label(1440, cfg::Language::En), "1440 minutes");
    // The message is the translated sentence, a space, the folder, a colon and the system's
    // reason. The reason is passed through untranslated.
    EXPECT_EQ(st::cannot_use_folder_text(cfg::Language::En, "/x/y", "Permission denied"),
              std::string(velmora::i18n::EN[Text::CannotUseNotesFolder]) + " /x/y: Permission denied");
    EXPECT_EQ(st::section_label(st::Section::Advanced), Text::Advanced);
    EXPECT_EQ(st::state_look(velmora::sync::status::SyncState::Synced).rgb, 0x2E9E5Bu);
    // The colour is optional: a state without one gives no value, so callers must check before
    // using it.
    EXPECT_FALSE(st::state_look(velmora::sync::status::SyncState::Connected).rgb.has_value());
    EXPECT_EQ(st::state_look(velmora::sync::status::SyncState::AuthRequired).text, Text::SyncAuthRequired);
    EXPECT_EQ(st::device_name_hint(), "Linux");
}
