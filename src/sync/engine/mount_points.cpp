/*
 * Finds folders that sit on another device than their parent, keeps their paths in the meta table
 * between passes, and takes the contents of a remembered one out of the snapshot once that
 * difference can no longer be seen. SyncEngine::hold_unmounted_disks ties the steps together:
 * stored list in, comparison with the scan, list out if it changed. It edits the snapshot in
 * place, so it has to run before anything is planned from that snapshot. read_mount_table stands
 * apart and yields text to compare with an earlier reading.
 */
#include "sync/engine/mount_points.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/fs.hpp"
#include "sync/database/meta.hpp"
#include "sync/engine/engine.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

// Device numbers by folder path text ("" for the notes folder itself),
// each asked of the system once.
class Devices {
public:
    explicit Devices(const fs::path& root) : root_(root) {}

    std::optional<std::uint64_t> of(const std::optional<RelPath>& folder) {
        const std::string text = folder ? folder->str() : std::string();
        auto it = known_.find(text);
        // A failed lookup is kept as nullopt just like a found device, so one folder gives the
        // same answer for the life of this object.
        if (it != known_.end()) return it->second;
        auto id = platform::file_identity(folder ? folder->to_fs(root_) : root_);
        std::optional<std::uint64_t> device;
        if (id) device = id->device;
        known_.emplace(text, device);
        return device;
    }

private:
    fs::path root_;
    std::map<std::string, std::optional<std::uint64_t>> known_;
};

}  // namespace

std::vector<RelPath> find_mount_points(const fs::path& notes_dir, const local_scan::LocalSnapshot& snapshot) {
    Devices devices(notes_dir);
    std::vector<std::pair<std::string, RelPath>> found;
    for (const auto& [key, item] : snapshot.items) {
        if (!item.is_folder) continue;
        const auto own = devices.of(item.path);
        const auto parent = devices.of(item.path.parent());
        // Only the top folder of a disk is found: with the notes on device 5 and both work and
        // work/a on 7, work differs from its parent and work/a does not. A folder whose device, or
        // whose parent's, cannot be read is left out, so a remembered one then counts as away in
        // hold_unmounted_disks.
        if (own && parent && *own != *parent) found.emplace_back(key, item.path);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RelPath> out;
    for (auto& [key, path] : found) out.push_back(std::move(path));
    return out;
}

void hold_unmounted(local_scan::LocalSnapshot& snapshot, const RelPath& folder) {
    const std::string key = folder.key();
    std::erase_if(snapshot.items, [&](const auto& kv) { return kv.first != key && kv.second.path.is_within(folder); });
    std::erase_if(snapshot.case_clashes, [&](const RelPath& p) { return p.is_within(folder); });
    snapshot.unmounted.push_back(folder);
    add_notice(snapshot.notices, Notice{NoticeKind::NotMounted, folder.str(), {}});
}

std::string read_mount_table(const std::filesystem::path& notes_dir) {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) return {};
    std::error_code ec;
    const std::string folder = std::filesystem::weakly_canonical(notes_dir, ec).string();
    // The heading line tells a table that was read but holds no mount of interest from the "" of
    // one that could not be opened.
    std::string kept = "mounts:\n";
    for (std::string line; std::getline(in, line);) {
        // The fifth field is the mount point (spaces escaped as \040).
        std::istringstream fields(line);
        std::string field, point;
        for (int i = 0; i < 5 && fields >> field; ++i) point = field;
        // The character after the prefix must be a slash: for /home/u/notes, the mount
        // /home/u/notes/disk is among the notes and /home/u/notes2 is not.
        const bool among = !ec && (point == folder || (point.size() > folder.size() && point.starts_with(folder) &&
                                                       point[folder.size()] == '/'));
        // When the folder's real path could not be worked out, every line is kept: a mount
        // elsewhere may then look like a change, but none among the notes is filtered out.
        if (ec || among) kept += line + "\n";
    }
    return kept;
}

std::set<std::string> parse_mount_points(const std::string& stored) {
    std::set<std::string> out;
    std::size_t from = 0;
    while (from < stored.size()) {
        std::size_t end = stored.find('\n', from);
        if (end == std::string::npos) end = stored.size();
        // Blank lines are skipped and a last line without a newline still counts, so "a\n\nb"
        // gives a and b, and "" gives an empty set.
        if (end > from) out.insert(stored.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

std::string format_mount_points(const std::set<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) out += p + "\n";
    return out;
}

SyncStatus SyncEngine::hold_unmounted_disks(local_scan::LocalSnapshot& snapshot) {
    auto stored = database::get_meta(db, database::kMetaMountPoints);
    if (!stored) return SyncError::from(stored.error());
    const std::set<std::string> known = parse_mount_points(stored->value_or(""));

    std::set<std::string> now;
    for (const RelPath& p : find_mount_points(settings.notes_dir, snapshot)) now.insert(p.str());
    for (const std::string& text : known) {
        if (now.count(text)) continue;
        auto path = RelPath::from_stored(text);
        if (!path) continue;
        const local_scan::LocalItem* item = snapshot.get(*path);
        // The exact spelling is compared as well because the lookup goes by key, and paths that
        // differ in letter case alone can share one.
        if (item && item->is_folder && item->path == *path) {
            // The disk is away: its mount point stands bare.
            hold_unmounted(snapshot, *path);
            // Keeps the absent disk on the stored list; without this the next pass would take the
            // bare folder for an ordinary one whose notes were deleted.
            now.insert(text);
        } else if (snapshot.is_unknown(*path)) {
            now.insert(text);  // cannot be told now; kept for later
        }
        // Otherwise the folder is gone or renamed: no longer a mount point.
    }
    if (now == known) return {};
    const auto st = now.empty() ? database::delete_meta(db, database::kMetaMountPoints)
                                : database::set_meta(db, database::kMetaMountPoints, format_mount_points(now));
    if (!st) return SyncError::from(st.error());
    return {};
}

}  // namespace velmora::sync::engine
