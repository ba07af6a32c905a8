/*
 * Works out the program's folders from the environment, then adjusts and creates them. discover
 * picks the settings file and data folder and with_roots derives the other paths from them.
 * apply_settings may then move the notes folder, and has to run before ensure_dirs, which creates
 * whatever the fields name at that moment.
 */
#include "config/app_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "utils/unicode.hpp"
#include "utils/utf8.hpp"

namespace velmora::config {
namespace fs = std::filesystem;
namespace {

const char* env(const char* name) { return std::getenv(name); }

std::optional<fs::path> home_dir() {
    if (const char* h = env("HOME"); h && *h) return fs::path(h);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when the system gives no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return std::nullopt;
}

// An XDG base variable counts only when it holds an absolute path.
fs::path xdg_base(const char* var, const fs::path& home, const char* fallback) {
    if (const char* v = env(var); v && *v == '/') return fs::path(v);
    return home / fallback;
}

}  // namespace

Result<AppPaths> AppPaths::discover() {
    // A value that is not valid UTF-8 is passed over, and the XDG variables decide.
    if (const char* d = env("VELM_DATA_DIR"); d && utils::is_valid_utf8(d)) {
        fs::path data(d);
        return with_roots(data / "config.toml", data);
    }
    auto home = home_dir();
    // Needed even when both XDG variables are set, since their fallbacks are built on it.
    if (!home) return Error("cannot determine home directory");
    fs::path config_base = xdg_base("XDG_CONFIG_HOME", *home, ".config") / "Velmora";
    fs::path data = xdg_base("XDG_DATA_HOME", *home, ".local/share") / "Velmora";
    return with_roots(config_base / "config.toml", data);
}

AppPaths AppPaths::with_roots(fs::path config_file, fs::path data_dir) {
    AppPaths p;
    p.config_file = std::move(config_file);
    p.notes_dir = data_dir / "Notes";
    p.backups_dir = data_dir / "Backups";
    p.internal_dir = data_dir / "Internal";
    // Moved last, because the three joins above still read data_dir.
    p.data_dir = std::move(data_dir);
    return p;
}

void AppPaths::apply_settings(const Settings& settings) {
    std::string_view chosen = utils::trim_unicode_space(settings.notes_dir);
    fs::path dir = chosen.empty() ? data_dir / "Notes" : fs::path(std::string(chosen));
    if (dir.is_relative()) {
        std::error_code ec;
        fs::path abs = fs::absolute(dir, ec);
        // If the working folder can't be determined, the path stays relative.
        if (!ec) dir = std::move(abs);
    }
    notes_dir = std::move(dir);
}

Status AppPaths::ensure_dirs() const {
    for (const fs::path* dir : {&notes_dir, &backups_dir, &internal_dir}) {
        std::error_code ec;
        fs::create_directories(*dir, ec);
        // Stops at the first failure; folders created before it remain.
        if (ec) return Error(ec.message()).context(fmt::format("creating {}", dir->string()));
    }
    fs::path parent = config_file.parent_path();
    // A bare file name such as "config.toml" has no parent to create.
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Error(ec.message()).context(fmt::format("creating {}", parent.string()));
    }
    return {};
}

}  // namespace velmora::config
