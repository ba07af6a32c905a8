/*
 * Checks how the program's folders are chosen, adjusted by the settings and created on disk.
 * Discovery reads the environment, so its tests change variables through a guard object that puts
 * the old values back when it goes out of scope. The other tests start from two fixed roots, the
 * settings file and the data folder, and either apply a notes folder setting or create the folders
 * in a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "config/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and restores them.
class EnvGuard {
public:
    // A null `value` unsets the variable, which is not the same as setting it to an empty string;
    // the tests use both.
    void set(const char* name, const char* value) {
        // Only the first call for a name records the old value, so setting a name twice still
        // restores what was there before the test.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Runs also when an ASSERT leaves the test early. A name that was unset before is unset again,
    // not left empty.
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(AppPathsDiscover, Locations) {
    struct Case {
        const char* name;
        const char* data_env;
        const char* home;
        const char* xdg_config;
        const char* xdg_data;
        fs::path config_file, data_dir;
    };
    // An empty VELM_DATA_DIR counts as given and yields relative paths, while null leads to the
    // per-user folders. XDG bases count only when absolute: "cfg" and the empty string both fall
    // back to the folders below HOME.
    const Case cases[] = {
        {"data folder as given, spaces kept", " /x/d ", "/h", nullptr, nullptr, " /x/d /config.toml", " /x/d "},
        {"empty data folder: relative paths", "", "/h", nullptr, nullptr, "config.toml", ""},
        {"not UTF-8: per-user folders", "/x/\xFF", "/h", nullptr, nullptr,
         "/h/.config/Velmora/config.toml", "/h/.local/share/Velmora"},
        {"per-user defaults", nullptr, "/h", nullptr, nullptr, "/h/.config/Velmora/config.toml",
         "/h/.local/share/Velmora"},
        {"XDG bases", nullptr, "/h", "/cfg", "/dat", "/cfg/Velmora/config.toml", "/dat/Velmora"},
        {"relative XDG bases are ignored", nullptr, "/h", "cfg", "", "/h/.config/Velmora/config.toml",
         "/h/.local/share/Velmora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        env.set("VELM_DATA_DIR", c.data_env);
        env.set("HOME", c.home);
        env.set("XDG_CONFIG_HOME", c.xdg_config);
        env.set("XDG_DATA_HOME", c.xdg_data);
        auto p = AppPaths::discover();
        ASSERT_TRUE(p.ok()) << p.error().full();
        EXPECT_EQ(p->config_file, c.config_file);
        EXPECT_EQ(p->data_dir, c.data_dir);
        // For the empty data folder this is the relative path "Notes", as joining to an empty path
        // adds no separator.
        EXPECT_EQ(p->notes_dir, c.data_dir / "Notes");
        EXPECT_EQ(p->backups_dir, c.data_dir / "Backups");
        EXPECT_EQ(p->internal_dir, c.data_dir / "Internal");
    }
}

TEST(AppPathsDiscover, EmptyHomeFallsBackToUserDatabase) {
    EnvGuard env;
    env.set("VELM_DATA_DIR", nullptr);
    env.set("HOME", "");
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    auto p = AppPaths::discover();
    // Every account in the user database of a test machine has a home.
    ASSERT_TRUE(p.ok()) << p.error().full();
    EXPECT_TRUE(p->data_dir.is_absolute());
    EXPECT_EQ(p->data_dir.filename(), "Velmora");
}

TEST(AppPathsApply, NotesFolderFromSettings) {
    const fs::path cwd = fs::current_path();
    struct Case {
        std::string setting;
        fs::path want;
    };
    // Blank settings, the ideographic space U+3000 included, give the default below the data
    // folder. Outer blanks are cut, relative paths are resolved against the working directory, and
    // "~" is an ordinary folder name, not the home.
    const Case cases[] = {
        {"", "/d/Notes"},
        {" \t\u3000", "/d/Notes"},
        {"  /my/notes  ", "/my/notes"},
        {"~", cwd / "~"},
        {"~/notes", cwd / "~/notes"},
        {"rel/notes", cwd / "rel/notes"},
    };
    for (const auto& c : cases) {
        AppPaths p = AppPaths::with_roots("/c/config.toml", "/d");
        // Differs from every expected result, so a blank setting has to put the default back and
        // not merely leave the field alone.
        p.notes_dir = "/previous";
        Settings s;
        s.notes_dir = c.setting;
        p.apply_settings(s);
        EXPECT_EQ(p.notes_dir, c.want) << c.setting;
        EXPECT_EQ(p.data_dir, "/d");
    }
    // A relative data folder's default notes folder is made absolute too.
    AppPaths rel = AppPaths::with_roots("config.toml", "");
    rel.apply_settings(Settings{});
    EXPECT_EQ(rel.notes_dir, cwd / "Notes");
}

TEST(AppPathsEnsure, CreatesEverythingAndRunsTwice) {
    test::TempDir dir;
    AppPaths p = AppPaths::with_roots(dir / "cfg/Velmora/config.toml", dir / "data/Velmora");
    ASSERT_TRUE(p.ensure_dirs().ok());
    ASSERT_TRUE(p.ensure_dirs().ok());
    for (const fs::path& f : {p.notes_dir, p.backups_dir, p.internal_dir, dir / "cfg/Velmora"})
        EXPECT_TRUE(fs::is_directory(f)) << f;
    EXPECT_FALSE(fs::exists(p.config_file));
}

TEST(AppPathsEnsure, FailuresNameTheFolder) {
    test::TempDir dir;
    // A plain file where a folder belongs makes the creation fail for root too, which removed
    // permissions would not.
    test::write_file(dir / "data/Backups", "a file in the way");
    AppPaths p = AppPaths::with_roots(dir / "cfg/config.toml", dir / "data");
    auto st = p.ensure_dirs();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "creating " + (dir / "data/Backups").string());
    // Two links: the message naming the folder, then the system's reason.
    ASSERT_EQ(st.error().chain().size(), 2u);
    EXPECT_TRUE(fs::is_directory(dir / "data/Notes"));  // kept
    EXPECT_FALSE(fs::exists(dir / "data/Internal"));     // the sequence stopped

    // The settings file's folder is named too, not only the system's reason.
    test::TempDir dir2;
    test::write_file(dir2 / "cfg", "a file in the way");
    AppPaths q = AppPaths::with_roots(dir2 / "cfg/Velmora/config.toml", dir2 / "data");
    auto st2 = q.ensure_dirs();
    ASSERT_FALSE(st2.ok());
    EXPECT_EQ(st2.error().message(), "creating " + (dir2 / "cfg/Velmora").string());
    ASSERT_EQ(st2.error().chain().size(), 2u);
    EXPECT_EQ(st2.error().chain()[1], "Not a directory");
}

}  // namespace
}  // namespace velmora::config
