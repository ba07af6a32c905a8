// Where things are: paths taken on disk, free names, the Drive folder of a
// local path and the local folder of a Drive folder, local file bytes.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "notes/names.hpp"
#include "notes/paths.hpp"
#include "platform/fs.hpp"
#include "sync/messages/messages.hpp"
#include "sync/database/entries.hpp"
#include "sync/database/remote_items.hpp"
#include "sync/engine/engine.hpp"
#include "sync/generated_names.hpp"
#include "utils/hash.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::engine {

namespace fs = std::filesystem;

bool SyncEngine::path_taken(const RelPath& path) const {
    std::error_code ec;
    fs::path abs = path.to_fs(settings.notes_dir);
    auto found = fs::status(abs, ec);
    if (!ec && fs::exists(found)) return true;
    const std::string wanted = notes::paths::lower_key(path.file_name());
    fs::directory_iterator it(abs.parent_path(), ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = utils::to_utf8_lossy(it->path().filename().native());
        if (notes::paths::lower_key(name) == wanted) return true;
    }
    return false;
}

SyncStatus SyncEngine::refuse_links(const RelPath& path) const {
    const int err = platform::find_link(settings.notes_dir, path.to_fs(fs::path()));
    if (err == 0) return {};
    if (err == ELOOP)
        return SyncError::local(messages::Msg::link_not_synced(settings.language, path.str()));
    return SyncError::local(fmt::format("cannot check {}: {}", path.str(), std::strerror(err)));
}

std::optional<std::string> SyncEngine::read_local(const RelPath& path) const {
    std::error_code ec;
    fs::path abs = path.to_fs(settings.notes_dir);
    if (!fs::is_regular_file(abs, ec) || ec) return std::nullopt;
    std::ifstream in(abs, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

RelPath SyncEngine::free_path(const std::optional<RelPath>& folder, std::string_view name) const {
    RelPath first = RelPath::child_of(folder, name);
    if (!path_taken(first)) return first;
    // The same numbered names as the planner makes, cut alike at the limit.
    for (unsigned n = 2;; ++n) {
        RelPath path = RelPath::child_of(folder, numbered_name(name, n));
        if (!path_taken(path)) return path;
    }
}

SyncResult<LocalDir> SyncEngine::local_dir_of_remote(const std::string& root_id,
                                                     const std::optional<std::string>& folder_id) {
    if (!folder_id) return LocalDir{};
    if (*folder_id == root_id) return LocalDir{LocalDir::Kind::Root, std::nullopt};
    auto entry = database::entry_by_remote(db, *folder_id);
    if (!entry) return SyncError::from(entry.error());
    if (!entry->has_value() || (*entry)->kind != database::EntryKind::Folder) return LocalDir{};
    return LocalDir{LocalDir::Kind::Folder, (*entry)->local_path};
}

SyncResult<std::optional<std::string>> SyncEngine::parent_remote_id(const std::string& root_id,
                                                                    const RelPath& path) {
    auto parent = path.parent();
    if (!parent) return std::optional<std::string>(root_id);
    auto entry = database::entry_by_path(db, *parent);
    if (!entry) return SyncError::from(entry.error());
    if (!entry->has_value() || (*entry)->kind != database::EntryKind::Folder) return std::optional<std::string>();
    return std::optional<std::string>((*entry)->remote_id);
}

SyncResult<RelPath> SyncEngine::current_target(const std::string& root_id, const std::string& remote_id,
                                               const RelPath& planned) {
    auto row = database::remote_item(db, remote_id);
    if (!row) return SyncError::from(row.error());
    std::optional<std::string> parent;
    if (row->has_value()) parent = (*row)->parent_id;
    auto dir = local_dir_of_remote(root_id, parent);
    if (!dir) return std::move(dir).error();
    switch (dir->kind) {
        case LocalDir::Kind::Unmapped: return planned;
        case LocalDir::Kind::Root: return RelPath::child_of(std::nullopt, planned.file_name());
        case LocalDir::Kind::Folder: return RelPath::child_of(dir->path, planned.file_name());
    }
    return planned;
}

bool content_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& sha256) {
    return bytes && sha256 && utils::sha256_hex(*bytes) == *sha256;
}

Result<bool> folder_has_visible_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return Error::from_errno("cannot list folder " + utils::to_utf8_lossy(folder.native()), ec.value());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = utils::to_utf8_lossy(it->path().filename().native());
        if (!notes::paths::is_ignored_name(name)) return true;
    }
    // A listing that broke off says nothing about the names not yet read.
    if (ec) return Error::from_errno("cannot list folder " + utils::to_utf8_lossy(folder.native()), ec.value());
    return false;
}

}  // namespace velmora::sync::engine
