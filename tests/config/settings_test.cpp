/*
 * Pins down how settings are read from a TOML file, written back and interpreted. Load tests write
 * a text, load it and compare the whole object with the defaults plus the expected changes:
 * numbers out of range are pulled to a limit, whereas a wrong type or broken syntax gives up the
 * entire file for the defaults and keeps a copy with .bad added to its name. Save tests cover the
 * exact text, the round trip, file permissions and failures that must leave the old file alone.
 * The remaining tests call the helpers for search history, device label and Google client
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "config/settings.hpp"
#include "support/temp_dir.hpp"
#include "utils/log.hpp"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Collects what the config logger says during one test.
class LogCapture {
public:
    // The sink holds the last 64 messages; older ones are dropped.
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
        logger_ = log::get("velmora::config");
        logger_->sinks().push_back(sink_);
    }
    // Removes the last sink in the list, which is this object's own only if nothing was added
    // after it, so overlapping captures must end in reverse order, as nested scopes do. Without
    // this the logger would keep feeding the sink in later tests.
    ~LogCapture() { logger_->sinks().pop_back(); }
    std::string text() const {
        std::string all;
        for (const auto& line : sink_->last_formatted()) all += line;
        return all;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> logger_;
};

// One accepted file. `expect` turns default settings into the wanted result, so a case states only
// what differs from them.
struct LoadCase {
    const char* name;
    std::string text;
    std::function<void(Settings&)> expect;  // applied to the defaults
};

TEST(SettingsLoad, AcceptedFilesAndLimits) {
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += (i ? ", " : "") + ("\"k" + std::to_string(i) + "\"");
    // The limits are 8 to 72 for the font size, 1 to 1440 for the interval and 1 to 5 for the
    // largest file: 5000 minutes becomes 1440, and 0 becomes 1. An integer is accepted for the
    // font size, and 18 equals the default, so that case expects no change.
    const LoadCase cases[] = {
        {"empty file", "", [](Settings&) {}},
        {"only comments", "# nothing here\n   # still nothing\n", [](Settings&) {}},
        {"sync table alone, interval 0", "[sync]\ninterval_minutes = 0\n",
         [](Settings& s) { s.sync.interval_minutes = 1; }},
        {"font too large", "font_size = 100", [](Settings& s) { s.font_size = 72.0f; }},
        {"font too small", "font_size = 3.5", [](Settings& s) { s.font_size = 8.0f; }},
        {"font as integer", "font_size = 18", [](Settings&) {}},
        {"font in range", "font_size = 12.5", [](Settings& s) { s.font_size = 12.5f; }},
        {"interval above a day", "[sync]\ninterval_minutes = 5000", [](Settings& s) { s.sync.interval_minutes = 1440; }},
        {"largest file above 5", "[sync]\nmax_file_mb = 50", [](Settings& s) { s.sync.max_file_mb = 5; }},
        {"largest file 0", "[sync]\nmax_file_mb = 0", [](Settings& s) { s.sync.max_file_mb = 1; }},
        {"forty history entries", "search_history = [" + forty + "]",
         [](Settings& s) {
             // The first 30 entries stay, k0 to k29; k30 to k39 are cut.
             for (int i = 0; i < 30; ++i) s.search_history.push_back("k" + std::to_string(i));
         }},
        {"unknown and capitalised keys ignored", "Language = \"en\"\nfoo = 1\n[sync]\nbar = true\n[extra]\nx = 1\n",
         [](Settings&) {}},
        {"keys in any order, every enumeration",
         "[google]\nscope = \"drive\"\n[sync]\npaused = true\ndevice_name = \"pc\"\nconflict_policy = \"keep_both\"\n",
         [](Settings& s) {
             // conflict_policy needs no line here because "keep_both" is already the default.
             s.google.scope = "drive";
             s.sync.paused = true;
             s.sync.device_name = "pc";
         }},
        {"enumerations", "language = \"en\"\ntheme = \"dark\"\ncolor_scheme = \"gray\"\nstartup_open = \"last_note\"\ndelete_protection = \"type_name\"\n",
         [](Settings& s) {
             s.language = Language::En;
             s.theme = ThemeChoice::Dark;
             s.color_scheme = ColorScheme::Gray;
             s.startup_open = StartupOpen::LastNote;
             s.delete_protection = DeleteProtection::TypeName;
         }},
        {"panel widths unlimited", "left_panel_width = 5000\nright_panel_width = -3.0",
         [](Settings& s) {
             // Unlike the font size, widths have no limits, so even a negative one passes
             // unchanged.
             s.left_panel_width = 5000.0f;
             s.right_panel_width = -3.0f;
         }},
        // A value that is not finite takes its default; beyond the float
        // range counts as infinite.
        {"font size nan", "font_size = nan", [](Settings&) {}},
        {"font size infinite", "font_size = inf", [](Settings&) {}},
        {"font size beyond float range", "font_size = -1e300", [](Settings&) {}},
        {"panel widths nan", "left_panel_width = nan\nright_panel_width = -nan", [](Settings&) {}},
        {"panel widths infinite", "left_panel_width = -inf\nright_panel_width = +inf", [](Settings&) {}},
        {"float out of float range", "left_panel_width = 1e300", [](Settings&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir / "config.toml";
        write_file(file, c.text);
        LogCapture log;
        Settings want;
        c.expect(want);
        EXPECT_EQ(Settings::load(file), want);
        // An accepted file leaves no trace of its loading: no .bad copy, no log message even for a
        // clamped value, and no corrected number written back.
        EXPECT_FALSE(fs::exists(dir / "config.toml.bad"));
        EXPECT_EQ(log.text(), "");
        EXPECT_EQ(read_file(file), c.text);
    }
}

TEST(SettingsLoad, NotFiniteNumbersTakeTheirDefaultsBesideOtherKeys) {
    // Parses the text directly, with no file involved. The width of 400 differs from the default
    // 320, which shows that a number replaced by its default does not take its neighbours with it.
    auto s = parse_settings("font_size = nan\nleft_panel_width = inf\nright_panel_width = 400\nword_wrap = false");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->font_size, Settings{}.font_size);
    EXPECT_EQ(s->left_panel_width, Settings{}.left_panel_width);
    EXPECT_EQ(s->right_panel_width, 400.0f);
    EXPECT_FALSE(s->word_wrap);
}

TEST(SettingsLoad, RejectedFilesFallBackWholeAndAreKept) {
    // Not every bad number is clamped: 0 minutes is raised to 1, but -1 is refused, and so is 5.0,
    // as an integer is wanted. 4294967296 is 2^32, one more than 32 unsigned bits hold, and is
    // refused instead of being cut to 5. The names of choices are case-sensitive, and TOML forbids
    // repeating a key.
    const std::string cases[] = {
        "theme = \"Dark\"",
        "[sync]\ninterval_minutes = -1",
        "[sync]\ninterval_minutes = 5.0",
        "[sync]\nmax_file_mb = 4294967296",
        "font_size = \"big\"",
        "word_wrap = 1",
        "search_history = [\"a\", 2]",
        "search_history = \"a\"",
        "sync = 5",
        "google = \"x\"",
        "[google]\nclient_id = 7",
        "[sync]\nconflict_policy = \"newest\"",
        "language = \"en\"\nlanguage = \"zh\"",
        "language = \"en\"\nnotes_dir = \"/x\"\ntheme = ",
        "this is not toml",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        TempDir dir;
        const fs::path file = dir / "config.toml";
        // Everything else in the file is valid and not a default, yet falls
        // back with the rest.
        const std::string whole = "notes_dir = \"/my/notes\"\nlanguage = \"en\"\n" + text + "\n";
        // The case's text comes last because a TOML table header claims the keys after it; behind
        // "[sync]", notes_dir and language would belong to that table.
        write_file(file, whole);
        // A copy from an earlier failure must be replaced by the new one.
        write_file(dir / "config.toml.bad", "an older copy");
        LogCapture log;
        EXPECT_EQ(Settings::load(file), Settings{});
        EXPECT_NE(log.text().find("config parse error, using defaults: "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("line "), std::string::npos) << log.text();
        EXPECT_EQ(read_file(dir / "config.toml.bad"), whole);
        EXPECT_EQ(read_file(file), whole);  // stays until the next save
    }
}

TEST(SettingsLoad, InvalidUtf8IsKeptAsBadCopyPrivately) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    // The byte E9 starts a three-byte sequence in UTF-8, but a quote follows, which cannot
    // continue it. The .bad copy has to hold these bytes unchanged.
    const std::string bytes = "language = \"en\"\nnotes_dir = \"caf\xE9\"\n";
    write_file(file, bytes);
    LogCapture log;
    EXPECT_EQ(Settings::load(file), Settings{});
    EXPECT_NE(log.text().find("not valid UTF-8"), std::string::npos);
    EXPECT_EQ(read_file(dir / "config.toml.bad"), bytes);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "config.toml.bad").c_str(), &st), 0);
    // Only the owner may read the copy, since a settings file can hold the Google client secret.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsLoad, MissingOrFolderGivesDefaultsWithoutCopy) {
    TempDir dir;
    EXPECT_EQ(Settings::load(dir / "config.toml"), Settings{});
    // A folder of that name is treated like a missing file, not like a broken one, so no .bad copy
    // appears.
    fs::create_directory(dir / "config.toml");
    EXPECT_EQ(Settings::load(dir / "config.toml"), Settings{});
    EXPECT_FALSE(fs::exists(dir / "config.toml.bad"));
}

// Compares the whole text, so a new, renamed or moved key needs a change here too. The plain keys
// must precede the first table, or TOML would count them as part of it.
TEST(SettingsSave, DefaultsWriteEveryKeyInOrder) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    ASSERT_TRUE(Settings{}.save(file).ok());
    EXPECT_EQ(read_file(file),
              "language = \"zh\"\n"
              "theme = \"system\"\n"
              "color_scheme = \"blue\"\n"
              "font_size = 18.0\n"
              "word_wrap = false\n"
              "show_line_numbers = true\n"
              "notes_dir = \"\"\n"
              "startup_open = \"todo\"\n"
              "last_opened = \"\"\n"
              "search_history = []\n"
              "search_ignore_case = true\n"
              "show_search_panel = true\n"
              "left_panel_width = 260.0\n"
              "right_panel_width = 320.0\n"
              "delete_protection = \"confirm\"\n"
              "use_os_trash = true\n"
              "\n"
              "[sync]\n"
              "auto_sync = true\n"
              "interval_minutes = 5\n"
              "paused = false\n"
              "device_name = \"\"\n"
              "conflict_policy = \"keep_both\"\n"
              "max_file_mb = 5\n"
              "\n"
              "[google]\n"
              "client_id = \"\"\n"
              "client_secret = \"\"\n"
              "scope = \"\"\n");
    EXPECT_EQ(Settings::load(file), Settings{});
}

TEST(SettingsSave, EveryValueRoundTrips) {
    Settings s;
    s.language = Language::En;
    s.theme = ThemeChoice::Light;
    s.color_scheme = ColorScheme::Red;
    // 13.7 and the 0.1 below have no exact binary form, so the text must carry enough digits to
    // give the same float back.
    s.font_size = 13.7f;
    s.word_wrap = true;
    s.show_line_numbers = false;
    s.notes_dir = "/home/ü/My \"Notes\"\\x";
    s.startup_open = StartupOpen::LastNote;
    s.last_opened = "工作/計畫.txt";
    // Newline, quote and bell cannot stand raw in a basic TOML string and must come back from
    // their escapes; the empty entry must survive as well.
    s.search_history = {"tab\there", "new\nline", "quote\"", "bell\x07", ""};
    s.search_ignore_case = false;
    s.show_search_panel = false;
    s.left_panel_width = 1e20f;
    s.right_panel_width = 0.1f;
    s.delete_protection = DeleteProtection::None;
    s.use_os_trash = false;
    // The values are positional, so reordering the fields of SyncSettings changes their meaning.
    // 1440 and 1 are limits themselves, so loading leaves them alone. The blanks around the device
    // name are kept, as trimming is left to device_label().
    s.sync = {false, 1440, true, " laptop ", ConflictPolicy::KeepBoth, 1};
    s.google = {"id.apps", "sec'ret", "drive"};
    TempDir dir;
    const fs::path file = dir / "config.toml";
    ASSERT_TRUE(s.save(file).ok());
    EXPECT_EQ(Settings::load(file), s);
}

TEST(SettingsSave, UnknownKeysAreGoneAfterSave) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    write_file(file, "Language = \"en\"\nmystery = 3\n");
    // Unknown keys are skipped and not remembered, so the save below has nothing to write them
    // from.
    Settings s = Settings::load(file);
    ASSERT_TRUE(s.save(file).ok());
    const std::string text = read_file(file);
    EXPECT_EQ(text.find("mystery"), std::string::npos);
    // The search is case-sensitive, so the "language" key that the save writes does not match.
    EXPECT_EQ(text.find("Language"), std::string::npos);
}

TEST(SettingsSave, FileIsPrivateEvenOverAnOpenOne) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    write_file(file, "language = \"en\"\n");
    ::chmod(file.c_str(), 0644);
    Settings s;
    s.google.client_secret = "s3cret";
    ASSERT_TRUE(s.save(file).ok());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The file had mode 0644 before; saving over it must narrow the mode, not carry the old one
    // over.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Settings::load(file).google.client_secret, "s3cret");
}

TEST(SettingsSave, InvalidTextIsASerialisingErrorAndKeepsTheFile) {
    TempDir dir;
    const fs::path file = dir / "config.toml";
    write_file(file, "language = \"en\"\n");
    Settings s;
    // The byte FF occurs in no valid UTF-8 text, and TOML must be UTF-8.
    s.notes_dir = "/bad\xFF";
    auto st = s.save(file);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "serialising settings");
    // The message alone does not say which field is at fault; the full text has to.
    EXPECT_NE(st.error().full().find("notes_dir"), std::string::npos);
    EXPECT_EQ(read_file(file), "language = \"en\"\n");
}

TEST(SettingsSave, UnwritableFolderFailsAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    // The file gets a subfolder of its own, so that write permission can be taken from that folder
    // and not from the temporary directory itself.
    const fs::path file = dir / "cfg" / "config.toml";
    write_file(file, "language = \"en\"\n");
    ::chmod((dir / "cfg").c_str(), 0500);
    // The result is kept and checked only after the folder is writable again, because entries in a
    // folder without write permission cannot be deleted.
    auto st = Settings{}.save(file);
    ::chmod((dir / "cfg").c_str(), 0700);
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(read_file(file), "language = \"en\"\n");
}

TEST(SettingsHistory, Push) {
    struct Case {
        std::vector<std::string> before;
        std::string keyword;
        std::vector<std::string> after;
    };
    // `thirty` holds 0 to 29 and is full. Pushing "new" gives new, 0 to 28: the last entry, 29,
    // falls off the end.
    std::vector<std::string> thirty, thirty_after;
    for (int i = 0; i < 30; ++i) thirty.push_back(std::to_string(i));
    thirty_after.push_back("new");
    for (int i = 0; i < 29; ++i) thirty_after.push_back(std::to_string(i));
    // A keyword goes to the front and its earlier copies are removed: a, b, a with "a" pushed
    // becomes a, b. An empty keyword changes nothing. Blanks and letter case count, so " a" and
    // "A" are entries apart from "a".
    const Case cases[] = {
        {{"b", "a", "c"}, "a", {"a", "b", "c"}},
        {{"b", "a", "c"}, "", {"b", "a", "c"}},
        {{"a"}, " a", {" a", "a"}},
        {{"A"}, "a", {"a", "A"}},
        {{"a", "b", "a"}, "a", {"a", "b"}},
        {thirty, "new", thirty_after},
    };
    for (const auto& c : cases) {
        Settings s;
        s.search_history = c.before;
        s.push_search_history(c.keyword);
        EXPECT_EQ(s.search_history, c.after) << c.keyword;
    }
}

TEST(SettingsSync, DeviceLabel) {
    // A name of nothing but blanks, U+3000 included, counts as empty and gives "Linux". Other
    // names lose their outer blanks only, so "my pc" keeps the one inside.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Linux"}, {"   ", "Linux"}, {"\u3000\t", "Linux"}, {"  my pc ", "my pc"}, {"pc", "pc"}};
    for (const auto& [name, label] : cases) {
        SyncSettings s;
        s.device_name = name;
        EXPECT_EQ(s.device_label(), label) << name;
    }
}

TEST(SettingsGoogle, EffectiveClientFromFileOrEnvironment) {
    struct Case {
        std::string own;
        const char* env;  // nullptr: unset
        std::optional<std::string> want;
    };
    // The file's own value wins if anything is left of it after trimming; otherwise the
    // environment variable is trimmed and used. The result is empty when that variable is unset,
    // blank or not UTF-8.
    const Case cases[] = {
        {"", nullptr, std::nullopt},
        {"", "   ", std::nullopt},
        {"", "  env-id ", "env-id"},
        {" file-id ", "env-id", "file-id"},
        {"  ", "env-id", "env-id"},
        {"", "\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        GoogleSettings g;
        // Id and secret get the same input, so one table checks both getters.
        g.client_id = c.own;
        g.client_secret = c.own;
        // Both variables are set or unset on each pass, so a value from the previous case cannot
        // reach the next.
        for (const char* var : {"VELM_GOOGLE_CLIENT_ID", "VELM_GOOGLE_CLIENT_SECRET"}) {
            if (c.env) ::setenv(var, c.env, 1);
            else ::unsetenv(var);
        }
        EXPECT_EQ(g.effective_client_id(), c.want);
        EXPECT_EQ(g.effective_client_secret(), c.want);
    }
    // The two are independent.
    ::unsetenv("VELM_GOOGLE_CLIENT_ID");
    ::setenv("VELM_GOOGLE_CLIENT_SECRET", "env-secret", 1);
    // The id comes from the field while its variable is unset, and the secret from its variable
    // while the field is empty, so neither choice may decide the other.
    GoogleSettings g;
    g.client_id = "id";
    EXPECT_EQ(g.effective_client_id(), "id");
    EXPECT_EQ(g.effective_client_secret(), "env-secret");
    ::unsetenv("VELM_GOOGLE_CLIENT_SECRET");
}

}  // namespace
}  // namespace velmora::config
