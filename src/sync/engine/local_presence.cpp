#include "sync/engine/local_presence.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "notes/storage.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

namespace {

// What can stand for the item: a folder for a folder; for a note a file
// or a link (links are never followed, so never taken for missing).
bool kind_fits(const fs::path& p, bool folder) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return false;
    return folder ? S_ISDIR(st.st_mode) : (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

struct Listing {
    bool listed = false;
    std::vector<fs::path> items;  // parking folders apart
    std::vector<fs::path> parks;  // parking folders of case-only renames
};

Listing list(const fs::path& dir) {
    Listing out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return out;
        const std::string name = it->path().filename().string();
        (name.starts_with(notes::storage::CASE_RENAME_PREFIX) ? out.parks : out.items).push_back(it->path());
    }
    out.listed = true;
    return out;
}

bool named_like(const fs::path& p, const std::string& key) {
    return notes::paths::lower_key(p.filename().string()) == key;
}

}  // namespace

bool may_still_exist(const fs::path& notes_dir, const notes::paths::RelPath& path, bool folder) {
    if (kind_fits(path.to_fs(notes_dir), folder)) return true;
    // Down from the top, one component at a time, by case fold; a parked
    // item stands for whatever lies below it.
    std::vector<fs::path> here{notes_dir};
    std::string_view rest = path.str();
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string key = notes::paths::lower_key(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        const bool last = rest.empty();
        std::vector<fs::path> next;
        for (const fs::path& dir : here) {
            const Listing l = list(dir);
            if (!l.listed) return true;
            for (const fs::path& park : l.parks) {
                const Listing parked = list(park);
                if (!parked.listed) return true;
                for (const fs::path& p : parked.items)
                    if (named_like(p, key) && (last ? kind_fits(p, folder) : kind_fits(p, true))) return true;
            }
            for (const fs::path& p : l.items) {
                if (!named_like(p, key)) continue;
                if (last && kind_fits(p, folder)) return true;
                if (!last && kind_fits(p, true)) next.push_back(p);
            }
        }
        if (last || next.empty()) return false;
        here = std::move(next);
    }
    return false;
}

}  // namespace velmora::sync::engine
