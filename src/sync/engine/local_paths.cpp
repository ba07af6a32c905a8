// Where things are: paths taken on disk, free names, the Drive folder of a
// local path and the local folder of a Drive folder, local file bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

namespace {

// The whole content of an open file when it is a regular file; none for
// anything else or when a read fails.
std::optional<std::string> read_regular_file(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string bytes;
    // One byte more than the size, so that a file that grew since is read
    // to its end without another allocation in the common case.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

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

// One open, one fstat and reads straight into the string: a first upload
// reads every note once, and a stream read byte by byte costs more than
// the rest of the note's bookkeeping. Opened without waiting, so that a
// pipe at the path is refused by the type check instead of blocking.
std::optional<std::string> SyncEngine::read_local(const RelPath& path) const {
    const fs::path abs = path.to_fs(settings.notes_dir);
    const int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes = read_regular_file(fd);
    ::close(fd);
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
    auto folder = database::folder_id_at_path(db, *parent);
    if (!folder) return SyncError::from(folder.error());
    return std::move(*folder);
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
