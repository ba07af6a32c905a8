// What a crash can leave in the notes folder, dealt with once at start:
// replacements cut short between their steps, versions held by older
// builds in hidden folders, and temporary files. A hidden folder is never
// the only place of a note's bytes afterwards.
#include <cerrno>
#include <unistd.h>

#include <fmt/format.h>

#include <vector>

#include "notes/manager.hpp"
#include "notes/names.hpp"
#include "platform/fs.hpp"
#include "utils/log.hpp"

namespace velmora::notes::manager {

namespace fs = std::filesystem;
using paths::RelPath;

namespace {

constexpr unsigned kMostNumberedNames = 10000;

auto logger() { return log::get("velmora::notes::manager"); }

bool is_hex_name(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 32) return false;
    return name.substr(prefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// What a hidden folder beside notes holds.
enum class Hold {
    NewBytes,    // a replacement's new bytes, waiting for the note's place
    OldVersion,  // an older build's copy of the version it replaced
};

struct HoldFolder {
    fs::path dir;
    Hold kind;
};

// Every hold folder below `root`, without following symbolic links.
std::vector<HoldFolder> find_holds(const fs::path& root) {
    std::vector<HoldFolder> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        const std::string name = it->path().filename().string();
        if (is_hex_name(name, REPLACE_PREFIX)) {
            out.push_back({it->path(), Hold::NewBytes});
            it.disable_recursion_pending();
        } else if (is_hex_name(name, storage::TEMP_PREFIX)) {
            out.push_back({it->path(), Hold::OldVersion});
            it.disable_recursion_pending();
        }
    }
    return out;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    auto x = storage::read_bytes(a);
    auto y = storage::read_bytes(b);
    return x.ok() && y.ok() && *x == *y;
}

// The files a hold folder keeps; a temporary file inside it is a write
// that never finished and goes.
std::vector<fs::path> held_files(const fs::path& hold) {
    std::vector<fs::path> held;
    std::error_code ec;
    for (fs::directory_iterator it(hold, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename().string().starts_with(storage::TEMP_PREFIX))
            ::unlink(it->path().c_str());
        else if (it->is_regular_file(type_ec) && !it->is_symlink(type_ec))
            held.push_back(it->path());
    }
    return held;
}

}  // namespace

std::optional<fs::path> place_beside(const fs::path& file, const fs::path& folder) {
    const std::string own = file.filename().string();
    const paths::NameParts parts = paths::split_extension(own);
    const std::string_view ext = parts.extension.value_or(std::string_view{});
    for (unsigned n = 2; n < kMostNumberedNames; ++n) {
        const std::string name = paths::fit_name(fmt::format("{} ({})", parts.stem, n), ext);
        if (name_exists(folder, name)) continue;
        const int err = platform::rename_noreplace(file, folder / name);
        if (err == 0) {
            platform::sync_folder(folder);
            return folder / name;
        }
        if (err != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

bool NoteManager::settle_held(const fs::path& file, bool new_bytes, bool use_system_trash) const {
    const fs::path note = file.parent_path().parent_path() / file.filename();
    if (!platform::something_at(note)) {
        // The note's place is free: its old version went to the trash (new
        // bytes), or the note itself is what an older build held.
        return platform::rename_noreplace(file, note) == 0;
    }
    if (same_bytes(file, note)) return ::unlink(file.c_str()) == 0;
    std::error_code ec;
    if (!new_bytes || !fs::is_regular_file(fs::symlink_status(note, ec))) return false;
    // Cut short before the old version left: the step is finished.
    const auto rel = RelPath::from_fs(root, note);
    if (!rel) return false;
    if (Status trashed = trash_locked(note, *rel, use_system_trash); !trashed) {
        logger()->warn("finishing the replacement of {}: {}", note.string(), trashed.error().full());
        return false;
    }
    return platform::rename_noreplace(file, note) == 0;
}

void NoteManager::clean_up_leftovers(bool use_system_trash) const {
    std::lock_guard lock(*io_lock);
    for (const HoldFolder& hold : find_holds(root)) {
        const fs::path folder = hold.dir.parent_path();
        for (const fs::path& file : held_files(hold.dir)) {
            if (settle_held(file, hold.kind == Hold::NewBytes, use_system_trash)) continue;
            // Whatever could not take the note's place stays in sight.
            const fs::path note = folder / file.filename();
            if (auto placed = place_beside(file, folder))
                logger()->warn("a version of {} left by an interrupted write was put back as {}", note.string(),
                               placed->filename().string());
            else
                logger()->error("a version of {} is still kept in {}", note.string(), file.string());
        }
        ::rmdir(hold.dir.c_str());
        platform::sync_folder(folder);
    }
    storage::cleanup_temp_files(root);
}

}  // namespace velmora::notes::manager
